import { describe, expect, it } from "vitest";
import {
  addTask,
  applyAnswer,
  defaultEditMoment,
  displayOrder,
  matchTasks,
  nextWake,
  pendingCount,
  readAtArgument,
  ringEntries,
  setDone,
  setTime,
  snoozeOptions,
  snoozeTarget,
  timeFromEdit,
  timeLabel,
  toggleUrgent,
  type SnoozeId,
  type Task,
} from "./model";

// Local moments, so the rules read the same in every time zone.
const at = (month: number, day: number, hour: number, minute = 0, second = 0) => new Date(2026, month - 1, day, hour, minute, second).getTime();
// 2026-03-09 is a Monday.
const MONDAY_10 = at(3, 9, 10, 0);

const task = (id: string, extra: Partial<Task> = {}): Task => ({ id, text: id, done: false, createdAt: 0, ...extra });
const ids = (tasks: readonly Task[]) => tasks.map((one) => one.id);

describe("task list order", () => {
  it("puts new tasks on top and urgent pending ones above them, back in place when done", () => {
    let tasks = addTask([], "  older ", "a", 1);
    tasks = addTask(tasks, "newer", "b", 2);
    expect(ids(displayOrder(tasks))).toEqual(["b", "a"]);
    expect(tasks[1]!.text).toBe("older");
    tasks = toggleUrgent(tasks, "a");
    expect(ids(displayOrder(tasks))).toEqual(["a", "b"]);
    tasks = setDone(tasks, "a", true);
    expect(ids(displayOrder(tasks))).toEqual(["b", "a"]);
    expect(pendingCount(tasks)).toBe(1);
  });

  it("ignores a blank text and a missing id", () => {
    const tasks = [task("a")];
    expect(addTask(tasks, "   ", "x", 1)).toEqual(tasks);
    expect(setDone(tasks, "nope", true)).toEqual(tasks);
  });

  it("drops the follow-up whenever the time is set or removed", () => {
    const tasks = [task("a", { at: 5, followUp: { round: 3 } })];
    expect(setTime(tasks, "a", 9)).toEqual([task("a", { at: 9 })]);
    expect(setTime(tasks, "a", null)).toEqual([task("a")]);
  });
});

describe("task times", () => {
  it.each([
    ["today", at(3, 9, 18, 5), "18:05"],
    ["another day", at(3, 10, 9, 0), "10/3 09:00"],
  ])("labels a time on %s", (_name, when, label) => expect(timeLabel(when, MONDAY_10)).toBe(label));

  it.each([
    ["set before the current time rings tomorrow", "09:00", undefined, at(3, 9, 10, 15), at(3, 10, 9, 0)],
    ["set after it rings today", "11:30", undefined, at(3, 9, 10, 15), at(3, 9, 11, 30)],
    ["on a later day keeps the day", "08:00", at(3, 17, 9, 0), MONDAY_10, at(3, 17, 8, 0)],
    ["out of range is refused", "24:00", undefined, MONDAY_10, null],
  ])("an edit %s", (_name, text, current, now, expected) => expect(timeFromEdit(text, current, now)).toBe(expected));

  it.each([
    [at(3, 9, 10, 12, 40), at(3, 9, 10, 30)],
    [at(3, 9, 10, 45), at(3, 9, 11, 0)],
  ])("proposes minute 30 or the next full hour for a task without time", (now, expected) => expect(defaultEditMoment(now)).toBe(expected));

  it("wakes at the earliest future time of a pending task, never after midnight", () => {
    const tasks = [task("a", { at: at(3, 9, 12) }), task("b", { at: at(3, 9, 11), done: true }), task("c", { at: at(3, 9, 9) })];
    expect(nextWake(tasks, MONDAY_10)).toBe(at(3, 9, 12));
    expect(nextWake([task("d", { at: at(3, 12, 8) })], MONDAY_10)).toBe(at(3, 10, 0));
    expect(nextWake([task("e")], MONDAY_10)).toBeNull();
  });
});

describe("snoozing", () => {
  it.each<[SnoozeId, number, number]>([
    ["snooze-15m", at(3, 9, 10, 0, 42), at(3, 9, 10, 15)],
    ["snooze-3h", MONDAY_10, at(3, 9, 13)],
    ["snooze-tomorrow", MONDAY_10, at(3, 10, 10)],
    ["snooze-monday", MONDAY_10, at(3, 16, 10)],
    ["snooze-monday", at(3, 11, 10), at(3, 16, 10)],
  ])("%s from %s", (option, base, expected) => expect(snoozeTarget(option, base)).toBe(expected));

  it("starts from the task's own future time, not from now", () => {
    const options = snoozeOptions(task("a", { at: at(3, 9, 14) }), MONDAY_10);
    expect(options.find((option) => option.id === "snooze-1h")?.target).toBe(at(3, 9, 15));
    expect(snoozeOptions(task("b", { at: at(3, 9, 8) }), MONDAY_10)[0]!.target).toBe(at(3, 9, 10, 15));
  });
});

describe("answers from a ringing task", () => {
  it("follows up in rounds that stop growing at 99", () => {
    let tasks = [task("a", { at: MONDAY_10 })];
    const onIt = applyAnswer(tasks, "a", "onit", MONDAY_10);
    expect(onIt.applied && onIt.task).toMatchObject({ at: MONDAY_10 + 600_000, followUp: { round: 1 } });
    tasks = onIt.tasks;
    expect(ringEntries(tasks, MONDAY_10, true, "Task")[0]).toMatchObject({ actions: ["done", "again"], round: 1, menus: [{ action: "again" }] });
    tasks = applyAnswer(tasks, "a", "again", MONDAY_10).tasks;
    expect(tasks[0]!.followUp).toEqual({ round: 2 });
    expect(applyAnswer([task("a", { followUp: { round: 99 } })], "a", "again", 0).tasks[0]!.followUp).toEqual({ round: 99 });
  });

  it.each([
    ["snooze without follow-up clears it", task("a"), "snooze", { at: at(3, 9, 11) }, undefined],
    ["a snooze id in follow-up moves the round", task("a", { followUp: { round: 2 } }), "snooze-15m", { at: at(3, 9, 10, 15) }, { round: 3 }],
  ])("%s", (_name, start, action, expected, followUp) => {
    const outcome = applyAnswer([start], "a", action, MONDAY_10);
    expect(outcome.applied && outcome.task).toMatchObject(expected);
    expect(outcome.applied && outcome.task.followUp).toEqual(followUp);
  });

  it("done ends the follow-up and asks for the finish; unknown answers change nothing", () => {
    const done = applyAnswer([task("a", { followUp: { round: 4 } })], "a", "done", MONDAY_10);
    expect(done.applied && done.finish).toBe(true);
    expect(done.tasks).toEqual([task("a", { done: true })]);
    expect(applyAnswer([task("a")], "a", "dance", MONDAY_10).applied).toBe(false);
    expect(applyAnswer([task("a")], "zzz", "done", MONDAY_10).applied).toBe(false);
  });

  it("rings only pending tasks with a future time, earliest first", () => {
    const tasks = [
      task("late", { at: at(3, 9, 12, 30) }),
      task("past", { at: at(3, 9, 9) }),
      task("done", { at: at(3, 9, 11), done: true }),
      task("soon", { at: at(3, 9, 11) }),
    ];
    const entries = ringEntries(tasks, MONDAY_10, false, "Tarea");
    expect(entries.map((entry) => entry.id)).toEqual(["soon", "late"]);
    expect(entries[1]).toMatchObject({
      label: "late",
      sound: "glass",
      notify: false,
      title: "Tarea",
      actions: ["onit", "snooze"],
      hour: 12,
      minute: 30,
      level: "soft",
    });
    expect(entries[1]!.menus).toEqual([{ action: "snooze", options: ["snooze-15m", "snooze-1h", "snooze-3h", "snooze-tomorrow", "snooze-monday"] }]);
  });
});

describe("agent arguments", () => {
  it.each<[unknown, number | null | string]>([
    [undefined, null],
    ["", null],
    ["09:00", at(3, 10, 9)],
    ["7:05", at(3, 10, 7, 5)],
    ["2026-03-12 9:30", at(3, 12, 9, 30)],
    ["2026-03-12T18:00", at(3, 12, 18)],
    [at(3, 9, 11) + 0.4, at(3, 9, 11)],
    ["24:00", 'Invalid time "24:00". Use 24h "HH:MM" — e.g. "07:30" or "15:05".'],
    ["2026-02-30 10:00", '"2026-02-30 10:00" is not a real local date-time.'],
    ["2026-03-12 25:00", 'Invalid time in "2026-03-12 25:00".'],
    ["tomorrow", 'Invalid \'at\': "tomorrow". Use 24h "HH:MM" for today-or-tomorrow, "YYYY-MM-DD HH:MM" for a specific day, or epoch milliseconds.'],
    [-5, 'Invalid \'at\': -5. Pass epoch milliseconds, "HH:MM" or "YYYY-MM-DD HH:MM".'],
    [true, '\'at\' must be a string ("HH:MM" or "YYYY-MM-DD HH:MM") or epoch milliseconds.'],
    ["2026-03-01 10:00", "is already in the past"],
  ])("reads %j", (value, expected) => {
    const read = readAtArgument(value, MONDAY_10);
    if (typeof expected === "string") expect(read.ok ? "" : read.error).toContain(expected);
    else expect(read).toEqual({ ok: true, at: expected });
  });

  it("matches by id, then exact text, then a piece of the text", () => {
    const tasks = [task("1", { text: "Call Ana" }), task("2", { text: "call" }), task("3", { text: "Buy milk" })];
    expect(ids(matchTasks(tasks, "3"))).toEqual(["3"]);
    expect(ids(matchTasks(tasks, "CALL"))).toEqual(["2"]);
    expect(ids(matchTasks(tasks, "al"))).toEqual(["1", "2"]);
    expect(matchTasks(tasks, "  ")).toEqual([]);
  });
});
