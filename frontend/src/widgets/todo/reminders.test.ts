import { describe, expect, it } from "vitest";
import { parseAt } from "./actions";
import { addLines, addReminder, DEFAULT_TODO, setLineDone, setNudges, type TodoRecord } from "./model";
import { nudgeSlots, snoozeTime, todoAlarmEntries } from "./reminders";
import { applyAlertAction } from "./service";

// 2026-03-09 is a Monday; 2026-03-14 a Saturday.
const at = (day: number, hour = 10, minute = 0) => new Date(2026, 2, day, hour, minute).getTime();
const TEXTS = { alertTitle: "Pendientes", nudgeTitle: "Lo que te falta" };

function list(day: number, texts: string[]): TodoRecord {
  let n = 0;
  return addLines(
    { ...DEFAULT_TODO, day: `2026-03-${String(day).padStart(2, "0")}` },
    texts.map((text) => ({ text })),
    "user",
    at(day, 8),
    () => `l${++n}`,
  ).record;
}

describe("nudges", () => {
  it("on a Saturday the first ones are Monday's at 11 and 16, none with nudges off", () => {
    const record = list(14, ["pagar luz"]);
    const slots = nudgeSlots(record, at(14, 12));
    expect(slots.slice(0, 2).map((slot) => slot.id)).toEqual(["nudge-2026-03-16-11", "nudge-2026-03-16-16"]);
    expect(slots).toHaveLength(10);
    expect(nudgeSlots(setNudges(record, false), at(14, 12))).toEqual([]);
  });

  it("lists at most five lines and counts the rest", () => {
    const record = list(9, ["a", "b", "c", "d", "e", "f", "g"]);
    const [first] = todoAlarmEntries(record, at(9, 10), true, TEXTS);
    expect(first).toMatchObject({ id: "nudge-2026-03-09-11", title: "Lo que te falta", actions: ["snooze"], level: "soft", sound: "glass" });
    expect(first!.label).toBe("• a\n• b\n• c\n• d\n• e\n… +2");
  });
});

describe("reminders", () => {
  it("hand over only the open lines and none when all are done", () => {
    let record = setNudges(list(9, ["uno", "dos"]), false);
    record = addReminder(record, at(9, 12), ["l1", "l2"], "user", at(9, 9), () => "r1", "Antes de comer").record;
    record = setLineDone(record, "l1", true, "user", at(9, 10)).record;
    expect(todoAlarmEntries(record, at(9, 11), false, TEXTS)).toEqual([
      expect.objectContaining({ id: "r1", label: "Antes de comer\n• dos", actions: ["snooze", "done"], group: "l2", notify: false, hour: 12, minute: 0 }),
    ]);
    record = setLineDone(record, "l2", true, "user", at(9, 10)).record;
    expect(todoAlarmEntries(record, at(9, 11), true, TEXTS)).toEqual([]);
  });

  it("stop being handed over two minutes after their time", () => {
    const record = addReminder(setNudges(list(9, ["uno"]), false), at(9, 12), ["l1"], "user", at(9, 9), () => "r1").record;
    expect(todoAlarmEntries(record, at(9, 12, 1), true, TEXTS)).toHaveLength(1);
    expect(todoAlarmEntries(record, at(9, 12, 3), true, TEXTS)).toHaveLength(0);
  });
});

describe("answers to an alert", () => {
  const base = addReminder(list(9, ["uno", "dos", "tres"]), at(9, 12), ["l1", "l2", "l3"], "user", at(9, 9), () => "r1").record;

  it("done marks the open lines and drops the reminder", () => {
    const record = setLineDone(base, "l3", true, "user", at(9, 10)).record;
    const next = applyAlertAction(record, "r1", "done", at(9, 12), () => "x");
    expect(next.lines.map((line) => line.done?.by ?? null)).toEqual(["user", "user", "user"]);
    expect(next.reminders).toEqual([]);
    expect(next.log.filter((entry) => entry.op === "done")).toHaveLength(3);
  });

  it.each([
    ["snooze", at(9, 13, 5)],
    ["snooze-15m", at(9, 12, 20)],
    ["snooze-tomorrow", at(10, 12, 5)],
    ["snooze-monday", at(16, 12, 5)],
  ])("%s moves the reminder", (action, expected) => {
    const next = applyAlertAction(base, "r1", action, at(9, 12, 5) + 42_000, () => "x");
    expect(next.reminders[0]!.atMs).toBe(expected);
  });

  it("an unknown reminder or action changes nothing", () => {
    expect(applyAlertAction(base, "nope", "done", at(9, 12), () => "x")).toBe(base);
    expect(applyAlertAction(base, "r1", "explode", at(9, 12), () => "x")).toBe(base);
  });

  it("snoozing a nudge sets a user reminder over that day's open items", () => {
    const record = setLineDone(base, "l2", true, "user", at(9, 10)).record;
    const next = applyAlertAction(record, "nudge-2026-03-09-11", "snooze-3h", at(9, 11), () => "n1");
    expect(next.reminders[1]).toEqual({ id: "n1", atMs: at(9, 14), lineIds: ["l1", "l3"], by: "user" });
    expect(next.seq).toBe(record.seq);
    expect(applyAlertAction(record, "nudge-2026-03-09-11", "done", at(9, 11), () => "n1")).toBe(record);
  });

  it("snooze times keep the clock time", () => {
    expect(snoozeTime("snooze-tomorrow", at(9, 7, 30))).toBe(at(10, 7, 30));
  });
});

describe("the agent's 'at'", () => {
  const now = at(9, 10);
  it.each<[string, unknown, number | string]>([
    ["a later clock time is today", "15:05", at(9, 15, 5)],
    ["a past clock time is tomorrow", "7:30", at(10, 7, 30)],
    ["a local date-time", "2026-03-12 09:00", at(12, 9)],
    ["a T separator", "2026-03-12T9:00", at(12, 9)],
    ["epoch milliseconds", at(9, 11) + 0.4, at(9, 11)],
    ["missing", "", "'at' is required."],
    ["hour 25", "25:00", 'Invalid time "25:00". Use 24h "HH:MM"'],
    ["minute 60 in a date-time", "2026-03-12 10:60", 'Invalid time in "2026-03-12 10:60".'],
    ["31 February", "2026-02-31 10:00", '"2026-02-31 10:00" is not a real local date-time.'],
    ["a negative number", -5, "Invalid 'at': -5."],
    ["not a string", true, "'at' must be a string"],
    ["gibberish", " soon ", `Invalid 'at': "soon".`],
    ["the past", "2026-03-01 10:00", "is already in the past, so the task would never ring"],
  ])("%s", (_name, value, expected) => {
    if (typeof expected === "number") expect(parseAt(value, now)).toBe(expected);
    else expect(() => parseAt(value, now)).toThrow(expected);
  });
});
