import { now } from "../../lib/clock";
import { isRecord, onlyMatch, requireText } from "../agent";
import type { AgentAction } from "../types";
import { displayOrder, matchTasks, readAtArgument, setTime, setUrgent, editText, removeTask, setDone, type Task } from "./model";
import { dismissTaskAlert, finishTask, tasksStore } from "./service";

// The task list's agent actions. Every change is one store write.

export interface TaskAnswer {
  id: string;
  text: string;
  done: boolean;
  urgent: boolean;
  createdAt: number;
  at?: number;
}

export function answerOf(task: Task): TaskAnswer {
  const answer: TaskAnswer = { id: task.id, text: task.text, done: task.done, urgent: task.urgent === true, createdAt: task.createdAt };
  if (task.at !== undefined) answer.at = task.at;
  return answer;
}

function readAt(value: unknown): number | null {
  const read = readAtArgument(value, now());
  if (!read.ok) throw new Error(read.error);
  return read.at;
}

function findOne(tasks: readonly Task[], reference: string): Task {
  return onlyMatch(matchTasks(tasks, reference), reference, (task) => task.text, `No task matches "${reference}". Use tasks_list to see current tasks.`);
}

async function current(): Promise<Task[]> {
  return (await tasksStore().load()).tasks;
}

const AT_DESCRIPTION =
  'When the task rings: 24h "HH:MM" for the next occurrence (today if still ahead, else tomorrow), "YYYY-MM-DD HH:MM" for a specific local day, or epoch milliseconds. Past moments are refused. It rings with one chime and a banner that waits with a "Done" button; a time on a completed task is kept but does not ring.';

export interface TaskActionDeps {
  newId(): string;
}

export function makeTaskActions(deps: TaskActionDeps = { newId: () => crypto.randomUUID() }): AgentAction[] {
  const store = tasksStore;
  return [
    {
      name: "tasks_add",
      description: "Add a new task to the Trovane task list. Returns the created task (including its id).",
      inputSchema: {
        type: "object",
        properties: {
          text: { type: "string", description: "What the task says." },
          urgent: { type: "boolean", description: "Mark it urgent (shown first while pending)." },
          at: { type: ["string", "number", "null"], description: AT_DESCRIPTION },
        },
        required: ["text"],
      },
      handler: async (input) => {
        const text = requireText(input.text, "text");
        const urgent = input.urgent === true;
        const at = readAt(input.at);
        const id = deps.newId();
        const createdAt = now();
        await store().mutate((data) => {
          const task: Task = { id, text, done: false, createdAt };
          if (urgent) task.urgent = true;
          if (at !== null) task.at = at;
          return { ...data, tasks: [task, ...data.tasks] };
        });
        const saved = (await current()).find((task) => task.id === id);
        if (saved === undefined) throw new Error("Task was not saved (empty text?).");
        return answerOf(saved);
      },
    },
    {
      name: "tasks_add_many",
      description:
        "Add several tasks to the Trovane task list at once. They keep the given order with the first item on top of the list, and the batch is one write and one undo. Each item is a text or { text, urgent, at }. Returns { added, tasks } in the given order.",
      inputSchema: {
        type: "object",
        properties: {
          items: {
            type: "array",
            description: "Texts or { text, urgent, at } objects; the first one ends on top.",
            items: {
              anyOf: [
                { type: "string" },
                {
                  type: "object",
                  properties: {
                    text: { type: "string" },
                    urgent: { type: "boolean" },
                    at: { type: ["string", "number", "null"], description: AT_DESCRIPTION },
                  },
                  required: ["text"],
                },
              ],
            },
          },
        },
        required: ["items"],
      },
      handler: async (input) => {
        const items = input.items;
        if (!Array.isArray(items)) throw new Error("'items' must be an array of strings (or { text, urgent } objects).");
        if (items.length === 0) throw new Error("'items' is empty — nothing to add.");
        const createdAt = now();
        const made: Task[] = items.map((item: unknown, index) => {
          let text: string;
          let urgent = false;
          let at: number | null = null;
          if (typeof item === "string") text = item.trim();
          else if (isRecord(item) && "text" in item) {
            text = typeof item.text === "string" ? item.text.trim() : "";
            urgent = item.urgent === true;
            const read = readAtArgument(item.at, createdAt);
            if (!read.ok) throw new Error(`items[${index}]: ${read.error}`);
            at = read.at;
          } else throw new Error(`items[${index}] must be a string or an object with a 'text' field.`);
          if (text === "") throw new Error(`items[${index}] has no text.`);
          const task: Task = { id: deps.newId(), text, done: false, createdAt };
          if (urgent) task.urgent = true;
          if (at !== null) task.at = at;
          return task;
        });
        await store().mutate((data) => ({ ...data, tasks: [...made, ...data.tasks] }));
        const saved = await current();
        const found = made.map((task) => saved.find((candidate) => candidate.id === task.id)).filter((task): task is Task => task !== undefined);
        if (found.length !== made.length) throw new Error(`Only ${found.length} of ${made.length} tasks were saved.`);
        return { added: found.length, tasks: found.map(answerOf) };
      },
    },
    {
      name: "tasks_update",
      description:
        "Change an existing task of the Trovane task list. Only the given fields change; the task keeps its id and its place. 'task' is the task id (preferred) or a unique piece of its text. Pass 'at' as null or \"\" to remove the time. Moving the time moves only the task's own ring, not a separate alarm that carries its reference.",
      inputSchema: {
        type: "object",
        properties: {
          task: { type: "string", description: "Task id (preferred) or a unique piece of its text." },
          text: { type: "string", description: "The new text." },
          urgent: { type: "boolean", description: "Urgent or not." },
          at: { type: ["string", "number", "null"], description: `${AT_DESCRIPTION} null or "" removes the time.` },
        },
        required: ["task"],
      },
      handler: async (input) => {
        const reference = requireText(input.task, "task", { hint: "task id or text" });
        const hasText = input.text !== undefined;
        const hasUrgent = input.urgent !== undefined;
        const hasAt = Object.prototype.hasOwnProperty.call(input, "at");
        if (!hasText && !hasUrgent && !hasAt) {
          throw new Error("Nothing to update: pass at least one of 'text', 'urgent' or 'at' (pass null in 'at' to remove the time).");
        }
        const target = findOne(await current(), reference);
        const text = hasText ? requireText(input.text, "text") : null;
        const at = hasAt ? readAt(input.at) : undefined;
        let retimed = false;
        await store().mutate((data) => {
          let tasks = data.tasks;
          if (text !== null) tasks = editText(tasks, target.id, text);
          if (hasUrgent) tasks = setUrgent(tasks, target.id, input.urgent === true);
          if (at !== undefined) {
            retimed = (at ?? undefined) !== tasks.find((task) => task.id === target.id)?.at;
            tasks = setTime(tasks, target.id, at);
          }
          return { ...data, tasks };
        });
        if (retimed) await dismissTaskAlert(target.id, "retimed");
        const saved = (await current()).find((task) => task.id === target.id);
        if (saved === undefined) throw new Error("Task disappeared while updating it.");
        return answerOf(saved);
      },
    },
    {
      name: "tasks_list",
      description:
        "List the tasks in the Trovane task list, in the SAME order the user sees them on screen: urgent pending tasks first, then the rest newest-first. Filter with status: 'pending' (default), 'done', or 'all'.",
      inputSchema: {
        type: "object",
        properties: { status: { type: "string", enum: ["pending", "done", "all"], description: "Default 'pending'." } },
      },
      handler: async (input) => {
        const status = input.status === undefined || input.status === null || input.status === "" ? "pending" : String(input.status);
        if (status !== "pending" && status !== "done" && status !== "all") throw new Error("'status' must be one of: pending, done, all.");
        const tasks = displayOrder(await current()).filter((task) => status === "all" || task.done === (status === "done"));
        return tasks.map(answerOf);
      },
    },
    {
      name: "tasks_complete",
      description:
        "Mark a task as done. 'task' is the task id (preferred) or a unique piece of its text. Idempotent. Errors if the reference matches zero or several tasks. Completing a task also stops what was going to ring for it: its own time stops ringing, and any alarm created for it (one carrying its reference in taskId) is cancelled — so you do NOT need to call alarms_cancel_by_task afterwards.",
      inputSchema: {
        type: "object",
        properties: { task: { type: "string", description: "Task id (preferred) or a unique piece of its text." } },
        required: ["task"],
      },
      handler: async (input) => {
        const reference = requireText(input.task, "task", { hint: "task id or text" });
        const target = findOne(await current(), reference);
        await store().mutate((data) => ({ ...data, tasks: setDone(data.tasks, target.id, true) }));
        await finishTask(target.id);
        return answerOf({ ...target, done: true });
      },
    },
    {
      name: "tasks_remove",
      description:
        "Delete a task from the Trovane task list. 'task' is the task id (preferred) or a unique piece of its text. Errors if the reference matches zero or several tasks.",
      inputSchema: {
        type: "object",
        properties: { task: { type: "string", description: "Task id (preferred) or a unique piece of its text." } },
        required: ["task"],
      },
      handler: async (input) => {
        const reference = requireText(input.task, "task", { hint: "task id or text" });
        const target = findOne(await current(), reference);
        await store().mutate((data) => ({ ...data, tasks: removeTask(data.tasks, target.id) }));
        await finishTask(target.id);
        return { removed: answerOf(target) };
      },
    },
  ];
}

export const taskActions = makeTaskActions();
