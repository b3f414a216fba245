import { isDevBuild } from "../../commands/shell";
import { dayOf, isDay } from "../../lib/dates";
import { now as clockNow } from "../../lib/clock";
import type { AgentAction } from "../types";
import {
  addLines,
  addReminder,
  annotateLine,
  askQuestion,
  changesSince,
  daySummary,
  removeLine,
  removeReminder,
  setLineDone,
  todoSections,
  updateLine,
  type Line,
  type LineChanges,
  type NewItem,
  type TodoRecord,
} from "./model";
import { readTodoForAgent, writeTodo } from "./store";

// The list offered to the assistant: every action acts as the agent.

const AT_FORMS = `Use 24h "HH:MM" for today-or-tomorrow, "YYYY-MM-DD HH:MM" for a specific day, or epoch milliseconds.`;

// The moment `value` names, later than `now`; fails with the text the agent reads.
export function parseAt(value: unknown, now: number): number {
  if (value === undefined || value === null || value === "") throw new Error("'at' is required.");
  let at: number;
  if (typeof value === "number") {
    if (!Number.isFinite(value) || value <= 0) throw new Error(`Invalid 'at': ${value}. Pass epoch milliseconds, "HH:MM" or "YYYY-MM-DD HH:MM".`);
    at = Math.round(value);
  } else if (typeof value !== "string") {
    throw new Error(`'at' must be a string ("HH:MM" or "YYYY-MM-DD HH:MM") or epoch milliseconds.`);
  } else {
    const text = value.trim();
    const full = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{1,2}):(\d{2})$/.exec(text);
    const clock = /^(\d{1,2}):(\d{2})$/.exec(text);
    if (full !== null) {
      const [year = 0, month = 0, day = 0, hour = 0, minute = 0] = full.slice(1).map(Number);
      if (hour > 23 || minute > 59) throw new Error(`Invalid time in "${text}".`);
      const date = new Date(year, month - 1, day, hour, minute, 0, 0);
      if (Number.isNaN(date.getTime())) throw new Error(`Invalid date-time "${text}".`);
      if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day || date.getHours() !== hour || date.getMinutes() !== minute)
        throw new Error(`"${text}" is not a real local date-time.`);
      at = date.getTime();
    } else if (clock !== null) {
      const [hour = 0, minute = 0] = clock.slice(1).map(Number);
      if (hour > 23 || minute > 59) throw new Error(`Invalid time "${text}". Use 24h "HH:MM" — e.g. "07:30" or "15:05".`);
      const date = new Date(now);
      date.setHours(hour, minute, 0, 0);
      if (date.getTime() <= now) date.setDate(date.getDate() + 1);
      at = date.getTime();
    } else {
      throw new Error(`Invalid 'at': "${text}". ${AT_FORMS}`);
    }
  }
  if (!(at > now)) throw new Error(`That moment (${new Date(at).toISOString()}) is already in the past, so the task would never ring. Pass a future one.`);
  return at;
}

function required(value: unknown, name: string): string {
  if (typeof value !== "string" || value.trim() === "") throw new Error(`'${name}' is required (a non-empty string).`);
  return value.trim();
}

let devBuild: Promise<boolean> | null = null;

async function appStamp(): Promise<{ device: string; app: string }> {
  devBuild ??= isDevBuild().catch(() => false);
  return { device: "this computer", app: (await devBuild) ? "DEV build — NOT the user's real list" : "Trovane" };
}

export function agentLineView(record: TodoRecord, line: Line): Record<string, unknown> {
  const view: Record<string, unknown> = { id: line.id, kind: line.kind, text: line.text };
  if (line.body !== undefined) view.body = line.body;
  view.author = line.author;
  if (line.wordsByUser) view.correctedByUser = true;
  view.tier = line.tier;
  view.urgent = line.urgent === true;
  if (line.important) view.important = true;
  view.carriedSince = line.carriedSince ?? null;
  view.revisitOn = line.revisitOn ?? null;
  if (line.cameBackOn !== undefined) view.cameBackOn = line.cameBackOn;
  if (line.notes && line.notes.length > 0) view.notes = line.notes.map((note) => ({ text: note.text, kind: note.kind, source: note.source ?? null }));
  if (line.done !== undefined) view.done = line.done;
  if (line.seenByUser === false) view.unseenByUser = true;
  view.reminders = record.reminders.filter((reminder) => reminder.lineIds.includes(line.id)).map((reminder) => ({ id: reminder.id, at: reminder.atMs }));
  return view;
}

export interface TodoActionDeps {
  newId(): string;
  now(): number;
}

const str = { type: "string" };

export function makeTodoActions(deps: TodoActionDeps = { newId: () => crypto.randomUUID(), now: clockNow }): AgentAction[] {
  const viewOf = async (id: string) => {
    const record = await readTodoForAgent();
    const line = record.lines.find((kept) => kept.id === id);
    return line === undefined ? { id } : agentLineView(record, line);
  };
  return [
    {
      name: "todo_get",
      description:
        "Read the user's live to-do list (Pendientes). Returns the open lines in the order and sections the user sees them — urgent, important, today, tomorrow (lines coming back tomorrow), later (everything else, low priority); carried-over items from earlier days on top, with 'carriedSince' — plus the open questions, the ones the user answered today ('answeredToday', with their answer), what was done today, and a 'cursor' for todo_changes. READ the user's lines entirely before deducing anything: a name you think you recognise may be someone else. This list lives on THIS computer only: if something is not here, say \"I don't see it in Trovane on this computer\", never that it does not exist.",
      inputSchema: {
        type: "object",
        properties: { include_done: { type: "boolean", description: "Also return every done line still stored, not only today's. Default false." } },
      },
      handler: async (input) => {
        const record = await readTodoForAgent();
        const day = record.day;
        const sections = todoSections(record, day);
        const view = (lines: Line[]) => lines.map((line) => agentLineView(record, line));
        return {
          appStamp: await appStamp(),
          day,
          cursor: record.seq,
          questions: sections.questions.map((question) => ({ id: question.id, text: question.text, lineId: question.lineId ?? null })),
          answeredToday: record.questions
            .filter((question) => question.answeredAt !== undefined && dayOf(question.answeredAt) === day)
            .map((question) => ({ id: question.id, text: question.text, answer: question.answer, lineId: question.lineId ?? null })),
          urgent: view(sections.urgent),
          important: view(sections.important),
          today: view(sections.today),
          tomorrow: view(sections.tomorrow),
          later: view(sections.later),
          doneToday: view(input.include_done === true ? record.lines.filter((line) => line.done !== undefined) : sections.doneToday),
        };
      },
    },
    {
      name: "todo_add",
      description:
        "Add lines to the user's to-do list, in one write, and only after the user accepted them: propose them numbered first. Write the user's words verbatim — do not summarise, shorten, translate, fix or reword them — and keep links whole. A future day goes as tier 'later' with 'revisitOn' that date. One line per thing the user does (a batch done together is one line); never group the user's requests inside a line of your own. The result returns the new ids, with 'possibleDuplicateOf' when an open line already says the same: then tell the user instead of keeping both.",
      inputSchema: {
        type: "object",
        properties: {
          items: {
            type: "array",
            items: {
              type: "object",
              properties: {
                text: str,
                body: { type: "string", description: "Context that changes what the user will do (whose email, what it said, the deadline)." },
                tier: {
                  type: "string",
                  enum: ["now", "today", "later"],
                  description: "'now' = urgent, today; 'today'; 'later' = not pressing but must not be lost. Default 'today'.",
                },
                urgent: { type: "boolean" },
                important: { type: "boolean", description: "Important but not urgent: its own section above Today." },
                kind: { type: "string", enum: ["item", "text"], description: "'item' (checkbox, default) or 'text' (a plain note line)." },
                revisitOn: { type: "string", description: "For 'later': YYYY-MM-DD when it comes back to today." },
              },
              required: ["text"],
            },
          },
          after: { type: "string", description: "Insert after this line id. Default: at the end." },
        },
        required: ["items"],
      },
      handler: async (input) => {
        if (!Array.isArray(input.items)) throw new Error("'items' must be an array of { text, … }.");
        const items = input.items.map((item: unknown) => (typeof item === "object" && item !== null ? (item as NewItem) : {}));
        const after = typeof input.after === "string" && input.after !== "" ? input.after : null;
        const added = await writeTodo((record, at) => {
          const outcome = addLines(record, items, "agent", at, deps.newId, after);
          return { record: outcome.record, result: outcome.added };
        });
        return { appStamp: await appStamp(), added: added.map((entry) => ({ id: entry.id, possibleDuplicateOf: entry.possibleDuplicateOf ?? null })) };
      },
    },
    {
      name: "todo_update",
      description:
        "Change a line by id: move it (tier, urgent, important, revisitOn) or, ONLY for lines you wrote that the user did not correct, its text/body. A line the user wrote — or one marked correctedByUser — keeps their words: changing its text or body is an error — use todo_annotate.",
      inputSchema: {
        type: "object",
        properties: {
          id: str,
          text: str,
          body: { type: ["string", "null"] },
          tier: { type: "string", enum: ["now", "today", "later"] },
          urgent: { type: "boolean" },
          important: { type: "boolean" },
          revisitOn: { type: ["string", "null"], description: "YYYY-MM-DD, or null to clear it." },
        },
        required: ["id"],
      },
      handler: async (input) => {
        const id = required(input.id, "id");
        const changes: LineChanges = {};
        for (const key of ["text", "body", "tier", "revisitOn"] as const) if (key in input) changes[key] = input[key];
        for (const key of ["urgent", "important"] as const) if (key in input) changes[key] = input[key] === true;
        await writeTodo((record, at) => updateLine(record, id, changes, "agent", at));
        return viewOf(id);
      },
    },
    {
      name: "todo_annotate",
      description:
        "Attach what you know to a line without touching the user's words: it shows in parentheses at the end of the line. Anything you did not verify goes as kind 'question'; 'verified' needs a 'source'. A dictated name that does not match an existing one is pointed out here; with two candidates, ask. Add only context that changes what the user will do.",
      inputSchema: {
        type: "object",
        properties: {
          id: str,
          text: str,
          kind: { type: "string", enum: ["question", "verified"], description: "Default 'question'." },
          source: { type: "string", description: "Where you checked it. Required for 'verified'." },
        },
        required: ["id", "text"],
      },
      handler: async (input) => {
        const id = required(input.id, "id");
        await writeTodo((record, at) => annotateLine(record, id, { text: input.text, kind: input.kind, source: input.source }, at, deps.newId));
        return viewOf(id);
      },
    },
    {
      name: "todo_done",
      description:
        "Mark a line done (or undone with undo: true). It moves to the footer with its words intact. For a line the user wrote you MUST pass 'evidence': how you verified it (\"salió 09:02, verificado en Gmail\"). Not seeing something in a source is NOT evidence it happened or did not — ask instead. Idempotent: returns changed: false if it already was.",
      inputSchema: { type: "object", properties: { id: str, evidence: str, undo: { type: "boolean" } }, required: ["id"] },
      handler: async (input) => {
        const id = required(input.id, "id");
        const changed = await writeTodo((record, at) => {
          const outcome = setLineDone(record, id, input.undo !== true, "agent", at, input.evidence);
          return { record: outcome.record, result: outcome.changed };
        });
        return { id, changed };
      },
    },
    {
      name: "todo_remove",
      description:
        "Take back a line YOU added that the user has not seen yet. Everything else is removed only by the user — if they want something out, they do it (or it is marked done).",
      inputSchema: { type: "object", properties: { id: str }, required: ["id"] },
      handler: async (input) => {
        const id = required(input.id, "id");
        await writeTodo((record, at) => removeLine(record, id, "agent", at));
        return { id, removed: true };
      },
    },
    {
      name: "todo_remind",
      description:
        "A reminder on one or more lines: it rings on this computer at 'at' while Trovane is running, and shows ONLY the lines still open by then; if all are done, it does not ring. Prefer one reminder over several lines to several reminders.",
      inputSchema: {
        type: "object",
        properties: {
          at: { type: ["string", "number"], description: '"HH:MM" (next time the clock hits it), "YYYY-MM-DD HH:MM", or epoch ms.' },
          lines: { type: "array", items: str, description: "Line ids." },
          label: { type: "string", description: "Optional title above the lines." },
        },
        required: ["at", "lines"],
      },
      handler: async (input) => {
        const at = parseAt(input.at, deps.now());
        if (!Array.isArray(input.lines)) throw new Error("'lines' must be an array of line ids.");
        const lines = input.lines.map(String);
        const reminderId = await writeTodo((record, time) => {
          const outcome = addReminder(record, at, lines, "agent", time, deps.newId, input.label);
          return { record: outcome.record, result: outcome.id };
        });
        return { reminderId, firesAt: at };
      },
    },
    {
      name: "todo_unremind",
      description: "Remove a reminder by its id (from todo_get, on each line).",
      inputSchema: { type: "object", properties: { reminderId: str }, required: ["reminderId"] },
      handler: async (input) => {
        const reminderId = required(input.reminderId, "reminderId");
        await writeTodo((record, at) => removeReminder(record, reminderId, "agent", at));
        return { reminderId, removed: true };
      },
    },
    {
      name: "todo_ask",
      description:
        "A question only the user can answer, shown apart at the top: short, yes/no or one fact. At most 3 open at a time (a 4th is an error). Do not state the answer as fact anywhere else in the list.",
      inputSchema: { type: "object", properties: { text: str, lineId: { type: "string", description: "The line it is about, if any." } }, required: ["text"] },
      handler: async (input) => {
        const questionId = await writeTodo((record, at) => {
          const outcome = askQuestion(record, input.text, at, deps.newId, input.lineId);
          return { record: outcome.record, result: outcome.id };
        });
        return { questionId };
      },
    },
    {
      name: "todo_changes",
      description:
        "What changed since 'cursor' (from todo_get or a previous call), with who did it — what the user checked or added while you were away. 'reset: true' means the cursor is too old: call todo_get.",
      inputSchema: { type: "object", properties: { cursor: { type: "integer" } }, required: ["cursor"] },
      handler: async (input) => changesSince(await readTodoForAgent(), Number(input.cursor)),
    },
    {
      name: "todo_summary",
      description:
        "The day's summary, read from the list: what got done (in the user's words, by whom, with the evidence), what was added, and what is still open (urgent first). The user's own numbers win over anything you count. Urgent first, what was not done last.",
      inputSchema: { type: "object", properties: { day: { type: "string", description: "YYYY-MM-DD. Default today." } } },
      handler: async (input) => {
        const record = await readTodoForAgent();
        const day = typeof input.day === "string" && input.day.trim() !== "" ? input.day.trim() : record.day;
        if (!isDay(day)) throw new Error(`'day' must be "YYYY-MM-DD".`);
        return { appStamp: await appStamp(), ...daySummary(record, day) };
      },
    },
  ];
}
