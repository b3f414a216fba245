import { describe, expect, it } from "vitest";
import {
  acceptsRev,
  agentDuration,
  clockText,
  durationText,
  elapsed,
  lapSplits,
  lapStopwatch,
  noticeChoice,
  parseDuration,
  pauseStopwatch,
  pushRecent,
  startStopwatch,
  stopwatchText,
  summary,
  IDLE_STOPWATCH,
} from "./model";
import type { TimerEntry } from "../../commands/timers";

const MIN = 60_000;

describe("parseDuration", () => {
  it.each([
    ["7", 7 * MIN],
    ["25m", 25 * MIN],
    ["1h30", 90 * MIN],
    ["1 h 30", 90 * MIN],
    ["90s", 90_000],
    ["1:30", 90_000],
    ["1:00:00", 60 * MIN],
    ["1,5", 90_000],
    ["  2 Horas 5 minutos ", 125 * MIN],
    ["1h 2min 3seg", 3_723_000],
    ["0.01", 1_000],
    ["24h", 86_400_000],
  ])("reads %j", (text, ms) => {
    expect(parseDuration(text)).toEqual({ ms });
  });

  it.each([
    ["", "empty"],
    ["   ", "empty"],
    ["30m1h", "invalid"],
    ["1m1m", "invalid"],
    ["1:75", "invalid"],
    ["1:00:60", "invalid"],
    ["0", "invalid"],
    ["0.001", "invalid"],
    ["5 30", "invalid"],
    ["30m 5", "invalid"],
    ["1h30 5m", "invalid"],
    ["5x", "invalid"],
    ["-5", "invalid"],
    ["25h", "tooLong"],
    ["24:00:01", "tooLong"],
  ])("refuses %j as %s", (text, error) => {
    expect(parseDuration(text)).toEqual({ error });
  });
});

describe("time texts", () => {
  it.each([
    [300_000, "5:00"],
    [59_001, "1:00"],
    [1, "0:01"],
    [0, "0:00"],
    [7_500_000, "125:00"],
  ])("clockText(%i) is %s", (ms, text) => expect(clockText(ms)).toBe(text));

  it.each([
    [45_000, "45 s"],
    [60_000, "1 min"],
    [90_000, "1 min 30 s"],
    [3_600_000, "1 h"],
    [3_605_000, "1 h 5 s"],
  ])("durationText(%i) is %s", (ms, text) => expect(durationText(ms)).toBe(text));

  it.each([
    [0, "0:00.0"],
    [61_234, "1:01.2"],
    [3_599_999, "59:59.9"],
    [3_600_000, "1:00:00.0"],
    [3_725_400, "1:02:05.4"],
  ])("stopwatchText(%i) is %s", (ms, text) => expect(stopwatchText(ms)).toBe(text));
});

describe("acceptsRev", () => {
  it.each([
    [0, -1, false, true],
    [5, 4, false, true],
    [4, 4, false, false],
    [4, 4, true, true],
    [3, 4, true, false],
  ])("rev %i over applied %i (equal allowed: %s) applies: %s", (rev, applied, allowEqual, applies) => {
    expect(acceptsRev(rev, applied, allowEqual)).toBe(applies);
  });
});

describe("the stopwatch", () => {
  it("adds the running time on pause, ignores laps while paused and keeps the last 99", () => {
    let watch = startStopwatch(IDLE_STOPWATCH, 1_000);
    expect(startStopwatch(watch, 5_000)).toBe(watch);
    watch = lapStopwatch(watch, 3_000);
    watch = pauseStopwatch(watch, 4_500);
    expect(watch).toEqual({ startedAt: null, accumulatedMs: 3_500, laps: [2_000] });
    expect(lapStopwatch(watch, 9_000)).toBe(watch);
    expect(elapsed(watch, 99_000)).toBe(3_500);
    watch = startStopwatch(watch, 10_000);
    expect(elapsed(watch, 10_500)).toBe(4_000);
    for (let i = 1; i <= 120; i++) watch = lapStopwatch(watch, 10_000 + i);
    expect(watch.laps).toHaveLength(99);
    expect(watch.laps[98]).toBe(3_500 + 120);
    expect(lapSplits([2_000, 5_000, 5_500])).toEqual([2_000, 3_000, 500]);
  });
});

describe("pushRecent", () => {
  it("keeps one entry per duration and label, newest first, six at most", () => {
    let recent = [{ ms: 300_000, label: "Tea" }];
    recent = pushRecent(recent, { ms: 60_000, label: "" });
    recent = pushRecent(recent, { ms: 300_000, label: "Tea" });
    expect(recent).toEqual([
      { ms: 300_000, label: "Tea" },
      { ms: 60_000, label: "" },
    ]);
    for (let i = 1; i <= 8; i++) recent = pushRecent(recent, { ms: i * 1000, label: "" });
    expect(recent).toHaveLength(6);
    expect(recent[0]).toEqual({ ms: 8000, label: "" });
  });
});

describe("summary", () => {
  const entry = (id: number, endsAt: number, status: TimerEntry["status"] = "running"): TimerEntry => ({ id, status, label: `t${id}`, endsAt, durationMs: 1 });
  it.each([
    ["idle without timers", [], { kind: "idle" }],
    ["the first finished one", [entry(1, 9_000), entry(2, 500, "done"), entry(3, 400, "done")], { kind: "done", id: 2, count: 3 }],
    ["a running one whose time passed counts as finished", [entry(1, 9_000), entry(2, 900)], { kind: "done", id: 2, count: 2 }],
    ["else the one that ends first, the smaller id on a tie", [entry(3, 5_000), entry(2, 5_000), entry(1, 8_000)], { kind: "running", id: 2, count: 3 }],
  ])("%s", (_name, rows, wanted) => {
    const shown = summary(rows, 1_000);
    expect(shown.kind === "idle" ? { kind: "idle" } : { kind: shown.kind, id: shown.row.id, count: shown.count }).toEqual(wanted);
  });
});

describe("the notice choice and the assistant's duration", () => {
  it.each([
    [true, "granted", { notify: true, muteReason: null }],
    [true, "denied", { notify: false, muteReason: "denied" }],
    [true, "default", { notify: false, muteReason: "denied" }],
    [false, "granted", { notify: false, muteReason: "muted" }],
  ] as const)("allowed %s with %s", (allowed, permission, choice) => {
    expect(noticeChoice(allowed, permission)).toEqual(choice);
  });

  it("adds minutes and seconds and refuses what is not a duration", () => {
    expect(agentDuration(1.5, 10)).toBe(100_000);
    expect(agentDuration(undefined, "30")).toBe(30_000);
    expect(() => agentDuration(-1, 0)).toThrow(/non-negative/);
    expect(() => agentDuration("abc", 0)).toThrow(/non-negative/);
    expect(() => agentDuration(0, 0)).toThrow(/above 0/);
    expect(() => agentDuration(1441, 0)).toThrow(/24 hours/);
  });
});
