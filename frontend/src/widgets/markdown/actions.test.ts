import { beforeEach, describe, expect, it, vi } from "vitest";

const { document } = vi.hoisted(() => ({ document: { value: { version: 1, text: "" }, writes: 0 } }));

vi.mock("../../store", () => ({
  createStore: () => ({
    get: () => document.value,
    load: () => Promise.resolve(document.value),
    set: (patch: object) => ((document.value = { ...document.value, ...patch }), (document.writes += 1), Promise.resolve()),
    mutate: (change: (value: typeof document.value) => typeof document.value) => (
      (document.value = change(document.value)),
      (document.writes += 1),
      Promise.resolve()
    ),
  }),
}));

const { agentActions } = await import("./actions");
const call = (name: string, input: Record<string, unknown> = {}) => agentActions.find((action) => action.name === name)!.handler(input);

beforeEach(() => {
  document.value = { version: 1, text: "" };
  document.writes = 0;
});

describe("markdown agent actions", () => {
  it("appends after a blank line in one write and answers the whole document", async () => {
    document.value.text = "# A\n\n\n";
    expect(await call("markdown_append", { text: "  ## B  " })).toEqual({ text: "# A\n\n## B", words: 4 });
    expect(document.writes).toBe(1);
    expect(await call("markdown_get")).toEqual({ text: "# A\n\n## B", words: 4 });
  });

  it("replaces the document as given and answers the previous one", async () => {
    document.value.text = "old";
    expect(await call("markdown_set", { text: "  indented\n" })).toEqual({ text: "  indented\n", words: 1, previous: "old" });
  });

  it.each([
    ["markdown_append", {}, "Missing 'text' argument."],
    ["markdown_append", { text: " \n" }, "'text' is empty"],
    ["markdown_set", { text: "   " }, "'text' is empty"],
  ])("%s refuses %j", async (name, input, message) => {
    await expect(call(name, input)).rejects.toThrow(message);
    expect(document.writes).toBe(0);
  });
});
