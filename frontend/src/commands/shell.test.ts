import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { openCrashWindow, takeLastCrash, takePendingCrashReport } = await import("./shell");

describe("crash report wrappers", () => {
  beforeEach(() => invoke.mockReset());

  it.each([
    { name: "take_last_crash", call: takeLastCrash },
    { name: "take_pending_crash_report", call: takePendingCrashReport },
  ])("$name maps the answer's fields and keeps null", async ({ name, call }) => {
    invoke.mockResolvedValueOnce({ message: "boom", when_ms: 1700000000123, during_shutdown: true });
    await expect(call()).resolves.toEqual({ message: "boom", whenMs: 1700000000123, duringShutdown: true });
    invoke.mockResolvedValueOnce(null);
    await expect(call()).resolves.toBeNull();
    expect(invoke.mock.calls.map((args) => args[0])).toEqual([name, name]);
  });

  it("open_crash_window sends the report in the back end's field names", async () => {
    invoke.mockResolvedValueOnce(null);
    await openCrashWindow({ message: "m", whenMs: 0, duringShutdown: false }, "t — Quorvantel Trovane", "dark");
    expect(invoke).toHaveBeenCalledWith("open_crash_window", {
      report: { message: "m", when_ms: 0, during_shutdown: false },
      title: "t — Quorvantel Trovane",
      theme: "dark",
    });
  });

  it("passes the back end's error text on unchanged", async () => {
    invoke.mockRejectedValueOnce("invalid args `report` for command `open_crash_window`");
    await expect(openCrashWindow({ message: "", whenMs: 0, duringShutdown: false }, "t")).rejects.toBe("invalid args `report` for command `open_crash_window`");
  });
});
