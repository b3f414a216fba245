import { beforeEach, describe, expect, it, vi } from "vitest";

const { store } = vi.hoisted(() => ({ store: { value: {} as unknown, writes: 0 } }));

vi.mock("../../store", () => ({
  createStore: () => ({
    get: () => store.value,
    load: () => Promise.resolve(store.value),
    mutate: (change: (value: unknown) => unknown) => {
      try {
        store.value = change(store.value);
      } catch (error) {
        return Promise.reject(error);
      }
      store.writes += 1;
      return Promise.resolve();
    },
  }),
}));

const { agentActions } = await import("./actions");
const call = (name: string, input: Record<string, unknown> = {}) => agentActions.find((action) => action.name === name)!.handler(input);

beforeEach(() => {
  store.value = {
    tabs: [
      { id: "a", title: "", text: "# Shopping\n- milk  \n\n" },
      { id: "b", title: "Work", text: "", color: "blue" },
      { id: "c", title: "Secret", text: "x", hidden: true },
    ],
    active: "b",
  };
  store.writes = 0;
});

describe("the quick note's assistant actions", () => {
  it("lists the visible notes with their display titles", async () => {
    expect(await call("note_list")).toEqual({
      active: "b",
      notes: [
        { id: "a", title: "Shopping", text: "# Shopping\n- milk  \n\n", color: null },
        { id: "b", title: "Work", text: "", color: "blue" },
      ],
    });
  });

  it.each([
    [{ text: "call Ana" }, "b", "call Ana"],
    [{ text: "  eggs ", id: "a" }, "a", "# Shopping\n- milk\neggs"],
  ])("appends %j as a new line of one note in one write", async (input, id, text) => {
    const answer = (await call("note_append", input)) as { notes: { id: string; text: string }[] };
    expect(answer.notes.find((note) => note.id === id)!.text).toBe(text);
    expect(store.writes).toBe(1);
    expect((store.value as { tabs: { id: string; text: string }[] }).tabs.find((tab) => tab.id === "c")!.text).toBe("x");
  });

  it("starts a note when there is none", async () => {
    store.value = { tabs: [] };
    const answer = (await call("note_append", { text: "first" })) as { active: string; notes: { id: string; text: string }[] };
    expect(answer.notes).toEqual([expect.objectContaining({ id: answer.active, text: "first" })]);
  });

  it.each([
    [{}, "Missing 'text' argument."],
    [{ text: "  " }, "'text' is empty"],
    [{ text: "x", id: "zz" }, 'No note has the id "zz"'],
    [{ text: "x", id: "c" }, 'No note has the id "c"'],
    [{ text: "y".repeat(20_001) }, "at most 20000"],
  ])("refuses %j and writes nothing", async (input, message) => {
    await expect(call("note_append", input)).rejects.toThrow(message);
    expect(store.writes).toBe(0);
  });
});
