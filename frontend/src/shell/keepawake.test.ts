import { describe, expect, it } from "vitest";
import type { HoldOpts, KeepAwakeBoot } from "../commands/keepawake";
import { holdOptsFrom, restorePlan, stateFromStatus, validScreensIdleMin } from "./keepawake";

const NOW = 1_700_000_000_000;
const OPTS: HoldOpts = { acOnly: true, lockOnScreensOff: false, whileProcess: null, remember: true, trayIndicator: false };
const session = (untilEpochMs: number | null): KeepAwakeBoot => ({ first: true, session: { untilEpochMs, screensIdleMin: 15, opts: OPTS } });

describe("keep-awake restore at start", () => {
  it.each([
    ["a later call of the process", { first: false, session: null }, true, null],
    ["a session until turned off", session(null), false, { seconds: null, screensIdleMin: 15, opts: OPTS }],
    ["a session with time left, rounded up", session(NOW + 90_500), false, { seconds: 91, screensIdleMin: 15, opts: OPTS }],
    ["a session that ran out, no automatic hold", session(NOW), false, null],
    [
      "a session that ran out, the automatic hold",
      session(NOW - 1),
      true,
      { seconds: null, screensIdleMin: 240, opts: { ...OPTS, acOnly: false, remember: false, trayIndicator: true } },
    ],
    ["nothing saved, no automatic hold", { first: true, session: null }, false, null],
  ])("%s", (_name, boot, autoStart, expected) => {
    const prefs = { screensIdleMin: 600, trayIndicator: true, restoreAfterRestart: false };
    expect(restorePlan(boot as KeepAwakeBoot, NOW, autoStart, prefs)).toEqual(expected);
  });

  it.each([
    [null, null],
    [0.4, null],
    [Number.NaN, null],
    ["10", null],
    [1.6, 2],
    [241, 240],
  ])("screens minutes %s read as %s", (value, expected) => {
    expect(validScreensIdleMin(value)).toBe(expected);
  });

  it("sends only options the preferences set to true", () => {
    expect(holdOptsFrom({ acOnly: "yes" as unknown as boolean, restoreAfterRestart: true })).toEqual({
      acOnly: false,
      lockOnScreensOff: false,
      whileProcess: null,
      remember: true,
      trayIndicator: false,
    });
  });

  it("reads the back end's status: none is off, a null remainder is until turned off", () => {
    expect(stateFromStatus(null, NOW).active).toBe(false);
    const base = { screensIdleMin: null, suspended: true, whileProcess: "vlc", opts: null, unavailable: false };
    expect(stateFromStatus({ ...base, remainingMs: null }, NOW)).toEqual({
      active: true,
      until: null,
      suspended: true,
      screensIdleMin: null,
      whileProcess: "vlc",
      unavailable: false,
      remainingMs: 0,
      totalMs: null,
      opts: null,
    });
    expect(stateFromStatus({ ...base, remainingMs: 5000 }, NOW).until).toBe(NOW + 5000);
    expect(stateFromStatus({ ...base, remainingMs: null, unavailable: true }, NOW).unavailable).toBe(true);
  });
});
