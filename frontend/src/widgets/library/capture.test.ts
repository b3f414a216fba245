import { beforeEach, describe, expect, it, vi } from "vitest";

const { state } = vi.hoisted(() => ({
  state: {
    read: { kind: "text", text: "hola" } as Record<string, unknown> | Error,
    profiles: ["default", "default"],
    calls: [] as Record<string, unknown>[],
    answer: null as unknown,
  },
}));

vi.mock("../../commands/clipboard", () => ({
  clipboardReadForLibrary: () => (state.read instanceof Error ? Promise.reject(state.read) : Promise.resolve(state.read)),
}));
vi.mock("../../store", () => ({ activeProfileId: () => Promise.resolve(state.profiles.shift() ?? "default") }));
vi.mock("../agent", async () => {
  const call = await import("../agent/call");
  return {
    CallWidgetError: call.CallWidgetError,
    callWidget: (_target: string, _action: string, input: Record<string, unknown>) => {
      state.calls.push(input);
      return state.answer instanceof Error ? Promise.reject(state.answer) : Promise.resolve(state.answer);
    },
  };
});

const { CallWidgetError } = await import("../agent/call");
const { captureClipboardToLibrary, captureMessageKey, captureTextToLibrary, isCaptureFailure } = await import("./capture");

beforeEach(() => {
  state.read = { kind: "text", text: "hola" };
  state.profiles = ["default", "default"];
  state.calls = [];
  state.answer = { id: "s1", title: "hola", category: "", alreadyExisted: false };
});

describe("capture into the library", () => {
  it("files the text under the view's category and tags", async () => {
    const outcome = await captureClipboardToLibrary({ category: "Prompts/Ventas", tags: ["cliente"] });
    expect(outcome).toEqual({ kind: "saved", snippet: { id: "s1", title: "hola", category: "" } });
    expect(state.calls).toEqual([{ body: "hola", category: "Prompts/Ventas", tags: ["cliente"] }]);
    state.answer = { id: "s1", title: "hola", category: "Prompts", alreadyExisted: true };
    const again = await captureClipboardToLibrary();
    expect(again.kind).toBe("already-existed");
    expect(captureMessageKey(again)).toBe("library.capture.alreadyIn");
    expect(state.calls[1]).toEqual({ body: "hola" });
  });

  it.each([
    [{ kind: "secret" }, "secret"],
    [{ kind: "file" }, "file"],
    [{ kind: "empty" }, "empty"],
    [{ kind: "too-large" }, "too-large"],
    [{ kind: "unavailable", reason: "ocupado" }, "unavailable"],
  ])("turns the read %j into its outcome without saving", async (read, kind) => {
    state.read = read;
    const outcome = await captureClipboardToLibrary();
    expect(outcome.kind).toBe(kind);
    expect(isCaptureFailure(outcome)).toBe(true);
    expect(state.calls).toEqual([]);
  });

  it("saves nothing when the profile changed during the read", async () => {
    state.profiles = ["default", "p-abc123"];
    expect(await captureClipboardToLibrary()).toEqual({ kind: "profile-changed" });
    expect(state.calls).toEqual([]);
  });

  it.each([
    [new CallWidgetError("disabled", "library", "library_add"), { kind: "library-disabled" }],
    [new CallWidgetError("private-session", "library", "library_add"), { kind: "private-session" }],
    [new Error("too large"), { kind: "unavailable", reason: "too large" }],
  ])("maps the call's failure %s", async (error, outcome) => {
    state.answer = error;
    expect(await captureTextToLibrary("texto")).toEqual(outcome);
  });

  it("refuses blank and oversized texts before calling the library", async () => {
    expect(await captureTextToLibrary(" \n\t")).toEqual({ kind: "empty" });
    expect(await captureTextToLibrary("é".repeat(524_289))).toEqual({ kind: "too-large" });
    state.answer = null;
    expect(await captureTextToLibrary("x")).toEqual({ kind: "unavailable", reason: "library_add no devolvió el snippet" });
    expect(state.calls).toEqual([{ body: "x" }]);
  });
});
