import { beforeEach, describe, expect, it, vi } from "vitest";

const { state } = vi.hoisted(() => ({ state: { enabled: true as boolean, entries: [] as string[] } }));

vi.mock("../../commands/clipboard", () => ({
  clipboardHistory: () => Promise.resolve(state.entries),
  clipboardRemove: () => Promise.resolve(),
  clipboardSetCapture: () => Promise.resolve(),
  onClipboardHistory: () => Promise.resolve(() => Promise.resolve()),
}));
vi.mock("../../store", () => ({
  createStore: () => ({ load: () => Promise.resolve({ version: 1, enabled: state.enabled }) }),
}));

const { agentActions } = await import("./actions");
const { entryPreview } = await import("./history");
const history = (input: Record<string, unknown>) => agentActions[0]!.handler(input) as Promise<Record<string, unknown>>;

beforeEach(() => {
  state.enabled = true;
  state.entries = ["uno", "dos", "tres", "x".repeat(4_097)];
});

describe("the clipboard widget", () => {
  it.each([
    ["a".repeat(44), "a".repeat(44)],
    ["a".repeat(45), `${"a".repeat(44)}…`],
    ["  línea\n\totra  ", "línea otra"],
  ])("previews %j", (text, preview) => expect(entryPreview(text)).toBe(preview));

  it.each([0, -1, "muchos", Number.NaN])("refuses the limit %j", async (limit) => {
    await expect(history({ limit })).rejects.toThrow("'limit' must be a positive number.");
  });

  it("answers the newest entries, rounding the limit down and leaving out oversized ones", async () => {
    expect(((await history({ limit: 2.7 })).items as unknown[]).length).toBe(2);
    expect(((await history({ limit: 0.5 })).items as unknown[]).length).toBe(0);
    const all = await history({ limit: 10 });
    expect(all).toMatchObject({ enabled: true, total: 4 });
    expect((all.items as Record<string, unknown>[])[3]).toMatchObject({ index: 3, bytes: 4_097, omitted: true });
    expect((all.items as Record<string, unknown>[])[0]).toEqual({ index: 0, bytes: 3, text: "uno" });
    expect(all.note).toBeUndefined();
  });

  it("says capture is off instead of an empty history", async () => {
    state.enabled = false;
    state.entries = [];
    const answer = await history({});
    expect(answer).toMatchObject({ enabled: false, total: 0, items: [] });
    expect(String(answer.note)).toContain("turned OFF");
  });
});
