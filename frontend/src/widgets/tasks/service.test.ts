import { beforeEach, describe, expect, it, vi } from "vitest";

// The cancellation of what a finished task had booked, over a scripted alarms widget.
const calls = vi.hoisted(() => ({
  answers: [] as (Error | null)[],
  sent: [] as unknown[],
  emitted: [] as unknown[],
  dismissed: [] as unknown[],
  dismissFails: false,
}));

vi.mock("../agent", async (original) => {
  const real = await original<typeof import("../agent")>();
  return {
    ...real,
    callWidget: async (_id: string, _action: string, input: unknown) => {
      calls.sent.push(input);
      const answer = calls.answers.shift() ?? null;
      if (answer) throw answer;
      return null;
    },
  };
});
vi.mock("../../commands/alerts", () => ({
  alertDismiss: async (...args: unknown[]) => {
    calls.dismissed.push(args);
    if (calls.dismissFails) throw "no alert windows";
  },
}));
vi.mock("../../host/events", () => ({ emit: async (...args: unknown[]) => void calls.emitted.push(args), listen: async () => () => undefined }));

const { CallWidgetError } = await import("../agent");
const { KeptRefs, MAX_KEPT_REFS, finishTask, keptRefs, retryKept } = await import("./service");

beforeEach(() => {
  calls.answers = [];
  calls.sent = [];
  calls.emitted = [];
  calls.dismissed = [];
  calls.dismissFails = false;
  keptRefs.take();
});

describe("cancelling what a finished task booked", () => {
  it.each([
    ["disabled", true],
    ["unreachable", true],
    ["handler-error", true],
    ["action-not-found", false],
    ["not-installed", false],
  ] as const)("a %s failure is kept for a retry: %s", async (kind, kept) => {
    calls.answers = [new CallWidgetError(kind, "alarms", "alarms_cancel_by_task")];
    await finishTask("t1");
    expect(calls.sent).toEqual([{ taskId: "tasks:t1" }]);
    expect(keptRefs.list()).toEqual(kept ? ["tasks:t1"] : []);
  });

  it.each([false, true])("takes the task's alert away first, and cancels even when that fails (%s)", async (fails) => {
    calls.dismissFails = fails;
    await finishTask("t2");
    expect(calls.dismissed).toEqual([["t2", "done"]]);
    expect(calls.sent).toEqual([{ taskId: "tasks:t2" }]);
  });

  it("retries every kept reference at once and keeps those that bounce again", async () => {
    calls.answers = [new CallWidgetError("disabled", "alarms", "x"), new CallWidgetError("disabled", "alarms", "x")];
    await finishTask("a");
    await finishTask("b");
    calls.answers = [null, new CallWidgetError("unreachable", "alarms", "x")];
    await retryKept();
    expect(calls.sent.slice(2)).toEqual([{ taskId: "tasks:a" }, { taskId: "tasks:b" }]);
    expect(keptRefs.list()).toEqual(["tasks:b"]);
  });

  it("keeps at most the newest references", () => {
    const refs = new KeptRefs();
    for (let i = 0; i <= MAX_KEPT_REFS; i++) refs.add(`tasks:${i}`);
    refs.add("tasks:5");
    expect(refs.list()).toHaveLength(MAX_KEPT_REFS);
    expect(refs.list()[0]).toBe("tasks:1");
    expect(refs.list().at(-1)).toBe("tasks:5");
  });
});
