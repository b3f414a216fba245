import { describe, expect, it } from "vitest";
import { phaseNotifications } from "./service";
import {
  clockText,
  DEFAULT_CONFIG,
  finish,
  IDLE,
  migrate,
  pause,
  pips,
  remaining,
  reset,
  settingValue,
  skip,
  start,
  statusOf,
  todayCount,
  type PomodoroState,
} from "./model";

const MIN = 60_000;
const config = DEFAULT_CONFIG;
const at = (hour: number, minute = 0) => new Date(2026, 4, 12, hour, minute).getTime();
const idle: PomodoroState = { ...IDLE, version: 1 };

// Runs a phase to its end at `now` through the tick.
const endPhase = (state: PomodoroState, now: number) => finish(start(state, config, now - remaining(state, config, now)), config, now);

describe("pomodoro phases", () => {
  it("follows four work phases with the long break and fills every pip during it", () => {
    let state = idle;
    let now = at(9);
    const seen: string[] = [];
    for (let round = 0; round < 8; round += 1) {
      now += remaining(state, config, now);
      state = endPhase(state, now);
      seen.push(state.phase);
    }
    expect(seen).toEqual(["short", "work", "short", "work", "short", "work", "long", "work"]);
    expect(state.completedWork).toBe(4);
    expect(todayCount(state, now)).toBe(4);
    const long = endPhase({ ...idle, completedWork: 3 }, at(10));
    expect([long.phase, pips(long, config)]).toEqual(["long", { count: 4, filled: 4 }]);
    expect(pips({ ...idle, completedWork: 6 }, config)).toEqual({ count: 4, filled: 2 });
  });

  it("starts the next phase when the tick runs, keeping it running", () => {
    const running = start(idle, config, at(9));
    expect(finish(running, config, at(9, 24))).toBe(running);
    const later = at(11);
    const next = finish(running, config, later);
    expect(next).toMatchObject({ phase: "short", running: true, endsAt: later + 5 * MIN, remainingMs: 5 * MIN, completedWork: 1, sessions: [later] });
  });

  it("keeps only today's sessions when a work phase ends", () => {
    const yesterday = at(9) - 24 * 60 * MIN;
    const state = { ...start(idle, config, at(9)), sessions: [yesterday, at(8)] };
    expect(finish(state, config, at(9, 25)).sessions).toEqual([at(8), at(9, 25)]);
  });

  it.each([
    [
      "work, running",
      { ...start(idle, config, at(9)), completedWork: 2 },
      { phase: "short", completedWork: 2, endsAt: at(9, 1) + 5 * MIN, remainingMs: 5 * MIN },
    ],
    ["work, stopped", { ...idle, completedWork: 3, remainingMs: 7 }, { phase: "short", completedWork: 3, endsAt: 0, remainingMs: 0 }],
    ["short break", { ...idle, phase: "short" as const, completedWork: 1 }, { phase: "work", completedWork: 1, endsAt: 0 }],
  ])("skips from %s without counting a session", (_name, state, expected) => {
    const next = skip(state, config, at(9, 1));
    expect(next).toMatchObject(expected);
    expect(next.sessions).toEqual(state.sessions);
  });

  it("pauses and resumes from the time left", () => {
    const left = 12 * MIN + 34_000;
    const running = start(idle, config, at(9));
    const paused = pause(running, config, running.endsAt - left);
    expect(clockText(remaining(paused, config, at(12)))).toBe("12:34");
    const resumed = start(paused, config, at(12));
    expect(resumed.endsAt).toBe(at(12) + left);
    expect(start(resumed, config, at(13))).toBe(resumed);
    expect(pause(idle, config, at(9))).toBe(idle);
  });

  it("resets to a full work phase but keeps today's sessions", () => {
    const state = { ...start(idle, config, at(9)), phase: "long" as const, completedWork: 5, sessions: [at(8)] };
    expect(reset(state)).toEqual({ ...idle, sessions: [at(8)] });
  });

  it.each([
    [0, "00:00"],
    [-5, "00:00"],
    [1, "00:01"],
    [59_001, "01:00"],
    [25 * MIN, "25:00"],
    [180 * MIN, "180:00"],
  ])("writes %d ms as %s", (ms, text) => {
    expect(clockText(ms)).toBe(text);
  });

  it.each([
    ["", 1],
    ["0", 1],
    ["45", 45],
    ["999", 180],
    ["2.6", 3],
  ])("reads the work setting %j as %d", (text, value) => {
    expect(settingValue("workMin", text)).toBe(value);
  });

  it("answers the same status to a second start", () => {
    const once = start(idle, config, at(9));
    expect(statusOf(start(once, config, at(9)), config, at(9))).toEqual(statusOf(once, config, at(9)));
    expect(statusOf(once, config, at(9))).toEqual({
      running: true,
      phase: "work",
      remainingMs: 25 * MIN,
      remaining: "25:00",
      endsAt: at(9) + 25 * MIN,
      completedWork: 0,
      sessionsToday: 0,
    });
  });
});

describe("pomodoro view migration", () => {
  it("builds the view from the fields earlier versions kept in the data store", () => {
    const legacy = { phase: "short", running: false, remainingMs: 9000, completedWork: 2, sessions: [at(8), "x"] };
    expect(migrate({ version: 0 }, legacy, at(9))).toEqual({ ...idle, phase: "short", remainingMs: 9000, completedWork: 2, sessions: [at(8)] });
  });

  it("brings a migrated phase that already ended back stopped", () => {
    const legacy = { phase: "work", running: true, endsAt: at(8), remainingMs: 5 };
    expect(migrate({ version: 0 }, legacy, at(9))).toMatchObject({ running: false, endsAt: 0, remainingMs: 0 });
  });

  it("advances a phase that ended while the application was closed, from the opening", () => {
    const stored = { ...start(idle, config, at(9)), version: 1 };
    const opened = at(12);
    const state = finish(migrate(stored, {}, opened), config, opened);
    expect(state).toMatchObject({ phase: "short", endsAt: opened + 5 * MIN, completedWork: 1, sessions: [opened] });
  });
});

describe("phase-end notification", () => {
  const t = (key: string) => key;
  it.each([
    ["work", 0, "pomodoro.notifyBreak"],
    ["short", 1, "pomodoro.notifyWork"],
    ["long", 4, "pomodoro.notifyWork"],
  ] as const)("during %s carries the text of the phase that follows", (phase, completedWork, body) => {
    const state = start({ ...idle, phase, completedWork }, config, at(9));
    expect(phaseNotifications(state, config, at(9), true, t)).toEqual([{ id: "phase", atMs: state.endsAt, title: "pomodoro.name", body }]);
  });

  it("holds none when stopped, already due or not allowed", () => {
    const running = start(idle, config, at(9));
    expect(phaseNotifications(idle, config, at(9), true, t)).toEqual([]);
    expect(phaseNotifications(running, config, running.endsAt, true, t)).toEqual([]);
    expect(phaseNotifications(running, config, at(9), false, t)).toEqual([]);
  });
});
