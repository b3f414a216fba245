import { beforeEach, describe, expect, it, vi } from "vitest";

const hostLog = vi.fn((..._args: unknown[]) => Promise.resolve());
vi.mock("../host/log", async (original) => ({
  ...(await original<typeof import("../host/log")>()),
  hostLog: (...args: unknown[]) => hostLog(...args),
}));

const { describeError, handleRejection, handleUncaught, logCaughtError, logWarn, moduleLogger, onRuntimeError, setLoggingSwitch } = await import("./index");
const { setPrivateSession } = await import("../lib/session");
const { safeUnlisten } = await import("./safe-unlisten");

const sent = () => hostLog.mock.calls.map(([level, message]) => [level, message]);

describe("describeError", () => {
  const error = new TypeError("bad");
  error.stack = "at x";
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    { value: error, text: "TypeError: bad\nat x" },
    { value: "plain", text: "plain" },
    { value: { code: 7 }, text: '{"code":7}' },
    { value: undefined, text: "undefined" },
    { value: circular, text: "[object Object]" },
  ])("$text", ({ value, text }) => {
    expect(describeError(value)).toBe(text);
  });
});

describe("window error handlers", () => {
  beforeEach(() => hostLog.mockClear());

  it("a rejection with a text reason reports the text and logs it at Error", () => {
    const reports: unknown[] = [];
    const stop = onRuntimeError((report) => reports.push(report));
    handleRejection("boom");
    stop();
    expect(reports).toEqual([{ kind: "unhandledrejection", message: "boom" }]);
    expect(sent()).toEqual([[5, "[unhandledrejection] boom"]]);
  });

  it("an error rejection reports only its first line", () => {
    const reports: { message: string }[] = [];
    const stop = onRuntimeError((report) => reports.push(report));
    const error = new Error("second try");
    error.stack = "stack line";
    handleRejection(error);
    stop();
    expect(reports[0]!.message).toBe("Error: second try");
  });

  it("a ResizeObserver loop notice is a [browser] warning that no subscriber hears", () => {
    const reports: unknown[] = [];
    const stop = onRuntimeError((report) => reports.push(report));
    handleUncaught({ message: "ResizeObserver loop limit exceeded", filename: "", lineno: 0, colno: 0 });
    stop();
    expect(reports).toEqual([]);
    expect(sent()).toEqual([[4, "[browser] ResizeObserver loop limit exceeded"]]);
  });

  it("an uncaught error names its place, and a throwing subscriber does not silence the next", () => {
    const reports: unknown[] = [];
    const stops = [
      onRuntimeError(() => {
        throw new Error("subscriber broke");
      }),
      onRuntimeError((report) => reports.push(report)),
    ];
    handleUncaught({ message: "x is undefined", filename: "http://h/assets/a.js", lineno: 3, colno: 9 });
    stops.forEach((stop) => stop());
    expect(reports).toEqual([{ kind: "uncaught", message: "x is undefined" }]);
    expect(sent()).toEqual([[5, "[uncaught] x is undefined @ http://h/assets/a.js:3:9"]]);
  });
});

describe("moduleLogger", () => {
  beforeEach(() => hostLog.mockClear());

  it("writes tagged lines to the log, and only to the console in a private session", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    moduleLogger("storage").warn("slow write");
    setPrivateSession(true);
    moduleLogger("storage").warn("private write");
    setPrivateSession(false);
    expect(sent()).toEqual([[4, "[storage] slow write"]]);
    expect(warn).toHaveBeenCalledWith("[storage] private write");
    warn.mockRestore();
  });

  it("swallows a failing log call", () => {
    hostLog.mockImplementationOnce(() => Promise.reject("bridge down"));
    expect(() => moduleLogger("x").info("y")).not.toThrow();
  });
});

describe("logging switch", () => {
  beforeEach(() => hostLog.mockClear());

  it("off sends nothing but the private console lines, and on again takes effect at the next line", () => {
    let on = false;
    setLoggingSwitch(() => on);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    logWarn("plain");
    moduleLogger("boot").error("module");
    logCaughtError("profiles", "caught");
    handleUncaught({ message: "x is undefined", filename: "", lineno: 0, colno: 0 });
    handleRejection("boom");
    setPrivateSession(true);
    moduleLogger("boot").error("private");
    setPrivateSession(false);
    expect(sent()).toEqual([]);
    expect(error).toHaveBeenCalledWith("[boot] private");

    on = true;
    moduleLogger("boot").error("back on");
    expect(sent()).toEqual([[5, "[boot] back on"]]);
    error.mockRestore();
    setLoggingSwitch(() => true);
  });

  it("a switch that throws leaves logging on", () => {
    setLoggingSwitch(() => {
      throw new Error("store gone");
    });
    logCaughtError("storage", "still written");
    setLoggingSwitch(() => true);
    expect(sent()).toEqual([[5, "[storage] still written"]]);
  });
});

describe("safeUnlisten", () => {
  beforeEach(() => hostLog.mockClear());
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const failure = "[unlisten] no pude dar de baja un listener: gone — queda vivo";

  it.each([
    { name: "a function that rejects", input: () => () => Promise.reject("gone") },
    {
      name: "a function that throws",
      input: () => () => {
        throw "gone";
      },
    },
    { name: "a promise that rejects", input: () => Promise.reject("gone") },
    { name: "a promise of a function that rejects", input: () => Promise.resolve(() => Promise.reject("gone")) },
  ])("logs the failure of $name and throws nothing", async ({ input }) => {
    expect(() => safeUnlisten(input() as never)).not.toThrow();
    await settle();
    expect(sent()).toEqual([[5, failure]]);
  });

  it("calls the function of a promise and logs nothing when it succeeds", async () => {
    const unlisten = vi.fn(() => Promise.resolve());
    safeUnlisten(Promise.resolve(unlisten));
    await settle();
    expect(unlisten).toHaveBeenCalledOnce();
    expect(sent()).toEqual([]);
  });
});
