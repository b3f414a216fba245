import { beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock } from "../../lib/clock";
import { agentActionProblems } from "../agent";
import type { TasksData } from "./model";

// The actions over an in-memory list; "finish" is recorded.
const state = vi.hoisted(() => ({ data: { version: 1, tasks: [] } as TasksData, writes: 0, finished: [] as string[], retimed: [] as string[] }));

vi.mock("./service", () => ({
  tasksStore: () => ({
    get: () => state.data,
    load: async () => state.data,
    mutate: async (change: (current: TasksData) => TasksData) => {
      state.data = change(state.data);
      state.writes += 1;
    },
  }),
  finishTask: async (id: string) => void state.finished.push(id),
  dismissTaskAlert: async (id: string, reason: string) => void state.retimed.push(`${id}:${reason}`),
}));

const { makeTaskActions } = await import("./actions");

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
let counter = 0;
const actions = makeTaskActions({ newId: () => `id${++counter}` });
const run = (name: string, input: Record<string, unknown>) => actions.find((action) => action.name === name)!.handler(input);

beforeEach(() => {
  state.data = { version: 1, tasks: [] };
  state.writes = 0;
  state.retimed = [];
  state.finished = [];
  counter = 0;
  setClock({ ...systemClock, now: () => NOW });
});

describe("task actions", () => {
  it("are well-formed tools", () => expect(agentActionProblems(actions)).toEqual([]));

  it("adds a batch in one write with the first item on top", async () => {
    await run("tasks_add", { text: "old" });
    const answer = (await run("tasks_add_many", { items: ["a", { text: "b", urgent: true }, "c"] })) as { added: number; tasks: { text: string }[] };
    expect(answer.added).toBe(3);
    expect(answer.tasks.map((task) => task.text)).toEqual(["a", "b", "c"]);
    expect(state.data.tasks.map((task) => task.text)).toEqual(["a", "b", "c", "old"]);
    expect(state.writes).toBe(2);
    const listed = (await run("tasks_list", {})) as { text: string }[];
    expect(listed.map((task) => task.text)).toEqual(["b", "a", "c", "old"]);
  });

  it.each([
    [{ items: "a" }, "'items' must be an array of strings (or { text, urgent } objects)."],
    [{ items: [] }, "'items' is empty — nothing to add."],
    [{ items: ["a", 5] }, "items[1] must be a string or an object with a 'text' field."],
    [{ items: ["a", { text: "  " }] }, "items[1] has no text."],
    [{ items: ["a", { text: "b", at: "24:00" }] }, 'items[1]: Invalid time "24:00".'],
  ])("refuses the whole batch %j before any write", async (input, message) => {
    await expect(run("tasks_add_many", input)).rejects.toThrow(message);
    expect(state.writes).toBe(0);
  });

  it("updates only the given fields and removes the time with a null at", async () => {
    await run("tasks_add", { text: "Call Ana", at: "11:00", urgent: true });
    const moved = await run("tasks_update", { task: "call", at: "12:15" });
    expect(moved).toMatchObject({ text: "Call Ana", urgent: true, at: new Date(2026, 2, 9, 12, 15).getTime() });
    const cleared = await run("tasks_update", { task: "id1", at: null });
    expect(cleared).toEqual({ id: "id1", text: "Call Ana", done: false, urgent: true, createdAt: NOW });
    await run("tasks_update", { task: "id1", text: "Call Ana back", at: null });
    expect(state.retimed).toEqual(["id1:retimed", "id1:retimed"]);
    await expect(run("tasks_update", { task: "id1" })).rejects.toThrow("Nothing to update");
  });

  it("completes and removes by reference, finishing the task each time", async () => {
    await run("tasks_add_many", { items: ["Buy milk", "Buy bread"] });
    await expect(run("tasks_complete", { task: "buy" })).rejects.toThrow(
      '"buy" is ambiguous — matches: "Buy milk" (id id1), "Buy bread" (id id2). Call again with the id.',
    );
    await expect(run("tasks_complete", { task: "eggs" })).rejects.toThrow('No task matches "eggs". Use tasks_list to see current tasks.');
    expect(await run("tasks_complete", { task: "milk" })).toMatchObject({ id: "id1", done: true });
    expect(await run("tasks_remove", { task: "bread" })).toMatchObject({ removed: { id: "id2" } });
    expect(state.finished).toEqual(["id1", "id2"]);
    expect(await run("tasks_list", { status: "done" })).toMatchObject([{ id: "id1" }]);
  });
});
