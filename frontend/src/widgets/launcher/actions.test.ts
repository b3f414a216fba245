import { beforeEach, describe, expect, it, vi } from "vitest";
import type { HoldOpts } from "../../commands/keepawake";
import { INACTIVE } from "./client";

const started: { seconds: number | null; screensIdleMin: number | null; opts: HoldOpts; totalMs: number | null }[] = [];
let prefs: Record<string, unknown> = {};
const fakeClient = {
  prefs: () => Promise.resolve(prefs),
  current: () => ({ ...INACTIVE }),
  refresh: () => Promise.resolve(),
  startWith: (seconds: number | null, screensIdleMin: number | null, opts: HoldOpts, totalMs: number | null) => {
    started.push({ seconds, screensIdleMin, opts, totalMs });
    return Promise.resolve();
  },
  stop: () => Promise.resolve(),
  extend: () => Promise.reject(new Error("Keep-awake is on until turned off: there is no deadline to extend.")),
};
vi.mock("./client", async (actual) => ({ ...(await actual<typeof import("./client")>()), keepAwakeClient: () => fakeClient }));
vi.mock("../timer/service", () => ({ timers: () => ({}) }));
vi.mock("../../commands/keepawake", () => ({ keepAwakeScreensOffNow: () => Promise.resolve() }));

const { agentActions } = await import("./actions");
const action = (name: string) => agentActions.find((one) => one.name === name)!.handler;

describe("the launcher's keep-awake actions", () => {
  beforeEach(() => {
    started.length = 0;
    prefs = { screensIdleMin: 15, lockOnScreensOff: true, acOnly: true };
  });

  it.each([
    [{ hours: 1, minutes: 30 }, "Pass only one of 'hours', 'minutes' or 'until' (got 'hours' and 'minutes')."],
    [{ minutes: 0 }, "'minutes' must be a number greater than 0, got 0."],
    [{ until: "25:00" }, `'until' must be a local clock time "HH:MM" (24h), got "25:00".`],
    [{ hours: "soon" }, `'hours' must be a number (or omitted for "until turned off"), got "soon".`],
    [{ hours: -1 }, `'hours' must be greater than 0 (omit it entirely for "until turned off").`],
    [{ screens: "on", screens_idle_minutes: 10 }, `'screens: "on"' keeps the screens on: drop 'screens_idle_minutes', or use "off_idle".`],
    [{ screens: "dim" }, `'screens' must be one of "on", "off_idle", "off_idle_lock", got "dim".`],
    [{ screens_idle_minutes: 0.5 }, "'screens_idle_minutes' must be a number from 1 to 240, or 0 to keep the screens on."],
    [{ while_process: " " }, "'while_process' must be a non-empty process name of up to 64 characters."],
  ])("keepawake_on %j fails", async (input, message) => {
    await expect(action("keepawake_on")(input)).rejects.toThrow(message);
    expect(started).toEqual([]);
  });

  it.each([
    [{}, { seconds: null, screensIdleMin: 15, lock: true }],
    [{ hours: 32 }, { seconds: 115_200, screensIdleMin: 15, lock: true }],
    [{ minutes: "90" }, { seconds: 5400, screensIdleMin: 15, lock: true }],
    [{ screens_idle_minutes: 500 }, { seconds: null, screensIdleMin: 240, lock: true }],
    [{ screens_idle_minutes: 0 }, { seconds: null, screensIdleMin: null, lock: true }],
    [{ screens: "on" }, { seconds: null, screensIdleMin: null, lock: false }],
    [{ screens: "off_idle" }, { seconds: null, screensIdleMin: 15, lock: false }],
    [
      { screens: "off_idle_lock", screens_idle_minutes: 5 },
      { seconds: null, screensIdleMin: 5, lock: true },
    ],
  ])("keepawake_on %j holds %j", async (input, expected) => {
    await action("keepawake_on")(input);
    expect(started).toHaveLength(1);
    const [hold] = started;
    expect({ seconds: hold!.seconds, screensIdleMin: hold!.screensIdleMin, lock: hold!.opts.lockOnScreensOff }).toEqual(expected);
    expect(hold!.opts.acOnly).toBe(true);
  });

  it("passes the process on and the extension's refusal through", async () => {
    await action("keepawake_on")({ while_process: " claude " });
    expect(started[0]!.opts.whileProcess).toBe("claude");
    await expect(action("keepawake_extend")({ minutes: 30 })).rejects.toThrow("Keep-awake is on until turned off: there is no deadline to extend.");
    await expect(action("keepawake_extend")({ minutes: -1 })).rejects.toThrow("'minutes' must be a number greater than 0, got -1.");
    await expect(action("keepawake_screens_off")({ lock: "yes" })).rejects.toThrow(`'lock' must be true or false, got "yes".`);
    expect(await action("keepawake_screens_off")({})).toEqual({ screensOff: true, locked: true });
  });
});
