// A zone with daylight saving time, so the day arithmetic is put to the test.
process.env.TZ = "Europe/Madrid";

import { describe, expect, it } from "vitest";
import {
  afterFiring,
  alarmRefusal,
  byNextOccurrence,
  quickTime,
  agendaEntries,
  followUpCopy,
  migrateFiring,
  nextOccurrence,
  relativeOffset,
  revOf,
  sameCopy,
  snoozeCopy,
  type Alarm,
  type AlarmsConfig,
  type Recurrence,
} from "./model";

const local = (y: number, m: number, d: number, h: number, mi: number, s = 0) => new Date(y, m - 1, d, h, mi, s).getTime();
const shown = (ms: number | null) => (ms === null ? null : new Date(ms).toString().slice(0, 24));

const alarm = (extra: Partial<Alarm> = {}): Alarm => ({
  id: "a1",
  hour: 9,
  minute: 0,
  label: "Reunión",
  sound: "glass",
  loud: true,
  level: "loud",
  recurrence: { type: "daily" },
  ...extra,
});

const TEXTS = { followUpNote: (round: number) => `follow ${round}`, preNote: (minutes: number) => `pre ${minutes}` };
const CONFIG: AlarmsConfig = { version: 1, autoDismiss: false };

// 2026-03-16 is a Monday.
describe("next occurrence", () => {
  const daily: Recurrence = { type: "daily" };
  const once: Recurrence = { type: "once" };
  const mondays: Recurrence = { type: "weekly", days: [1] };
  it.each([
    ["daily at its exact minute rings tomorrow", 7, 30, daily, undefined, local(2026, 3, 16, 7, 30), local(2026, 3, 17, 7, 30)],
    ["daily still ahead rings today", 7, 30, daily, undefined, local(2026, 3, 16, 7, 29, 59), local(2026, 3, 16, 7, 30)],
    ["once without a date behaves as the next clock time", 6, 0, once, undefined, local(2026, 3, 16, 7, 0), local(2026, 3, 17, 6, 0)],
    ["once with a future date", 6, 0, once, "2026-04-02", local(2026, 3, 16, 7, 0), local(2026, 4, 2, 6, 0)],
    ["once with a past date never rings", 6, 0, once, "2026-03-16", local(2026, 3, 16, 7, 0), null],
    ["once with an impossible date never rings", 6, 0, once, "2026-02-30", local(2026, 1, 1, 7, 0), null],
    ["Mondays, set on Monday after its time, ring next Monday", 9, 0, mondays, undefined, local(2026, 3, 16, 10, 0), local(2026, 3, 23, 9, 0)],
    ["Mondays, set on Monday before its time, ring today", 9, 0, mondays, undefined, local(2026, 3, 16, 8, 0), local(2026, 3, 16, 9, 0)],
    ["Sundays from a Wednesday", 9, 0, { type: "weekly", days: [0] }, undefined, local(2026, 3, 18, 8, 0), local(2026, 3, 22, 9, 0)],
    ["a week without days never rings", 9, 0, { type: "weekly", days: [] }, undefined, local(2026, 3, 16, 8, 0), null],
    ["daily across the spring change keeps 08:00", 8, 0, daily, undefined, local(2026, 3, 28, 9, 0), local(2026, 3, 29, 8, 0)],
    ["daily across the autumn change keeps 08:00", 8, 0, daily, undefined, local(2026, 10, 24, 9, 0), local(2026, 10, 25, 8, 0)],
  ] as const)("%s", (_name, hour, minute, recurrence, date, now, expected) => {
    expect(shown(nextOccurrence(hour, minute, recurrence as Recurrence, date, now))).toBe(shown(expected));
  });

  it("counts calendar days, not 24-hour steps, across a change of offset", () => {
    expect(nextOccurrence(8, 0, daily, undefined, local(2026, 3, 28, 9, 0))! - local(2026, 3, 28, 8, 0)).toBe(23 * 3_600_000);
    expect(nextOccurrence(8, 0, daily, undefined, local(2026, 10, 24, 9, 0))! - local(2026, 10, 24, 8, 0)).toBe(25 * 3_600_000);
  });
});

describe("relative offset", () => {
  it.each([
    ["ten minutes", 10, local(2026, 3, 16, 10, 0, 20), { hour: 10, minute: 10, date: "2026-03-16" }],
    ["over midnight", 30, local(2026, 3, 16, 23, 45), { hour: 0, minute: 15, date: "2026-03-17" }],
    ["into the spring gap's far side", 45, local(2026, 3, 29, 1, 30), { hour: 3, minute: 15, date: "2026-03-29" }],
    ["zero minutes", 0, local(2026, 3, 16, 10, 0), null],
    ["a whole day", 1440, local(2026, 3, 16, 10, 0), null],
    // 02:30 comes twice on the autumn night; the second one is not "the next 02:30".
    ["onto the repeated autumn hour", 60, local(2026, 10, 25, 2, 30), null],
  ] as const)("%s", (_name, minutes, now, expected) => {
    const target = relativeOffset(minutes, now);
    expect(target === null ? null : { hour: target.hour, minute: target.minute, date: target.date }).toEqual(expected);
  });
});

describe("agenda entries", () => {
  const at0855 = local(2026, 3, 16, 8, 55);

  it("a heads-up already past leaves only the main entry", () => {
    const plan = agendaEntries([alarm({ preAlarmMinutes: 10 })], CONFIG, true, at0855, TEXTS);
    expect(plan.entries.map((entry) => entry.id)).toEqual(["a1"]);
  });

  it("a heads-up ahead adds a soft #pre entry without actions", () => {
    const plan = agendaEntries([alarm({ preAlarmMinutes: 10, level: "omega" })], CONFIG, true, local(2026, 3, 16, 8, 40), TEXTS);
    expect(plan.entries).toHaveLength(2);
    const [main, pre] = plan.entries;
    expect(main).toMatchObject({
      id: "a1",
      atMs: local(2026, 3, 16, 9, 0),
      loud: true,
      blocking: true,
      omega: true,
      pre: false,
      level: "omega",
      rev: revOf(alarm({ preAlarmMinutes: 10, level: "omega" })),
    });
    expect(main!.actions).toEqual(["onit", "snooze"]);
    expect(main!.menus).toEqual([{ action: "snooze", options: ["snooze-15m", "snooze-1h", "snooze-3h", "snooze-tomorrow", "snooze-monday"] }]);
    expect(pre).toMatchObject({
      id: "a1#pre",
      atMs: local(2026, 3, 16, 8, 50),
      loud: false,
      blocking: false,
      omega: false,
      pre: true,
      level: "soft",
      note: "pre 10",
      actions: [],
      menus: [],
      round: 0,
      hour: 9,
      minute: 0,
    });
  });

  it.each([
    ["a loud first alarm", alarm(), false, ["onit", "snooze"], ["snooze"], ""],
    ["a follow-up", alarm({ followUp: { round: 3 } }), false, ["done", "again"], ["again"], "follow 3"],
    ["a soft alarm that closes itself", alarm({ level: "soft", loud: false }), true, [], [], ""],
    ["a soft alarm that waits", alarm({ level: "soft", loud: false }), false, ["onit", "snooze"], ["snooze"], ""],
    ["a loud alarm while soft ones close themselves", alarm(), true, ["onit", "snooze"], ["snooze"], ""],
  ] as const)("%s carries its actions and menus", (_name, source, autoDismiss, actions, menus, note) => {
    const [main] = agendaEntries([source], { ...CONFIG, autoDismiss }, false, at0855, TEXTS).entries;
    expect(main!.actions).toEqual(actions);
    expect(main!.menus!.map((menu) => (menu as { action: string }).action)).toEqual(menus);
    expect(main!.note).toBe(note);
    expect(main!.autoDismiss).toBe(autoDismiss);
  });

  it("drops expired follow-up and snooze copies, keeps other expired alarms silent", () => {
    const past = { recurrence: { type: "once" } as Recurrence, date: "2026-03-15" };
    const plan = agendaEntries(
      [
        alarm({ id: "copy", origin: "snooze", ...past }),
        alarm({ id: "mine", ...past }),
        alarm({ id: "live", origin: "followUp", recurrence: { type: "once" }, date: "2026-03-17" }),
      ],
      CONFIG,
      true,
      at0855,
      TEXTS,
    );
    expect(plan.expiredCopies.map((item) => item.id)).toEqual(["copy"]);
    expect(plan.entries.map((entry) => entry.id)).toEqual(["live"]);
  });

  it("falls back to loud for the level when none is stored", () => {
    const [main] = agendaEntries([alarm({ level: undefined, loud: false })], CONFIG, true, at0855, TEXTS).entries;
    expect(main).toMatchObject({ level: "soft", loud: false, blocking: false });
  });
});

describe("answering an alert", () => {
  const at1000 = local(2026, 3, 16, 10, 0);
  const answered = (level: string, round = 0) => ({ label: "Reunión", sound: "hero", level, round });

  it.each([
    ["onit starts round 1 after the interval", "onit", answered("loud"), { hour: 10, minute: 10, round: 1, level: "loud" }],
    ["again raises the round", "again", answered("loud", 3), { hour: 10, minute: 10, round: 4, level: "loud" }],
    ["round 99 stays 99", "again", answered("loud", 99), { hour: 10, minute: 10, round: 99, level: "loud" }],
    ["a blocking alarm follows up loud", "onit", answered("blocking"), { hour: 10, minute: 10, round: 1, level: "loud" }],
    ["an omega alarm follows up loud", "onit", answered("omega"), { hour: 10, minute: 10, round: 1, level: "loud" }],
    ["a soft alarm follows up soft", "onit", answered("soft"), { hour: 10, minute: 10, round: 1, level: "soft" }],
  ] as const)("follow-up: %s", (_name, action, source, expected) => {
    const copy = followUpCopy(action, source, 10, at1000);
    if (!copy.ok) throw new Error(copy.error);
    const { hour, minute, followUp, level, date, origin, recurrence } = copy.alarm;
    expect({ hour, minute, round: followUp?.round, level }).toEqual(expected);
    expect({ date, origin, recurrence }).toEqual({ date: "2026-03-16", origin: "followUp", recurrence: { type: "once" } });
  });

  it("a follow-up is itself offered done and again", () => {
    const copy = followUpCopy("onit", answered("loud"), 10, at1000);
    if (!copy.ok) throw new Error(copy.error);
    const [entry] = agendaEntries([{ id: "f", ...copy.alarm }], CONFIG, true, at1000, TEXTS).entries;
    expect(entry).toMatchObject({ atMs: local(2026, 3, 16, 10, 10), actions: ["done", "again"], round: 1 });
  });

  it.each([
    ["plain snooze is one hour", "snooze", answered("loud"), local(2026, 3, 16, 10, 0), { when: local(2026, 3, 16, 11, 0), level: "loud", round: undefined }],
    ["15 minutes", "snooze-15m", answered("soft"), local(2026, 3, 16, 10, 0), { when: local(2026, 3, 16, 10, 15), level: "soft", round: undefined }],
    ["3 hours", "snooze-3h", answered("loud", 2), local(2026, 3, 16, 10, 0), { when: local(2026, 3, 16, 13, 0), level: "loud", round: 3 }],
    [
      "omega comes back blocking",
      "snooze-1h",
      answered("omega"),
      local(2026, 3, 16, 10, 0),
      { when: local(2026, 3, 16, 11, 0), level: "blocking", round: undefined },
    ],
    [
      "an unknown level counts as loud",
      "snooze-1h",
      answered("weird"),
      local(2026, 3, 16, 10, 0),
      { when: local(2026, 3, 16, 11, 0), level: "loud", round: undefined },
    ],
    [
      "tomorrow at this time",
      "snooze-tomorrow",
      answered("loud"),
      local(2026, 3, 16, 10, 7),
      { when: local(2026, 3, 17, 10, 7), level: "loud", round: undefined },
    ],
    [
      "Monday from a Monday is 7 days ahead",
      "snooze-monday",
      answered("loud"),
      local(2026, 3, 16, 10, 0),
      { when: local(2026, 3, 23, 10, 0), level: "loud", round: undefined },
    ],
    [
      "Monday from a Sunday is the next day",
      "snooze-monday",
      answered("loud"),
      local(2026, 3, 22, 10, 0),
      { when: local(2026, 3, 23, 10, 0), level: "loud", round: undefined },
    ],
  ] as const)("snooze: %s", (_name, action, source, now, expected) => {
    const copy = snoozeCopy(action, source, now);
    if (!copy.ok) throw new Error(copy.error);
    const when = nextOccurrence(copy.alarm.hour, copy.alarm.minute, copy.alarm.recurrence, copy.alarm.date, now - 1);
    expect({ when, level: copy.alarm.level, round: copy.alarm.followUp?.round }).toEqual(expected);
    expect(copy.alarm.origin).toBe("snooze");
  });

  it("an empty sound comes back as glass", () => {
    const copy = snoozeCopy("snooze", { label: "", sound: "", level: "loud", round: 0 }, at1000);
    expect(copy.ok && copy.alarm.sound).toBe("glass");
  });

  it("two answers of one batch in the same minute make one copy", () => {
    const first = followUpCopy("onit", answered("loud"), 10, at1000);
    const second = followUpCopy("onit", answered("loud"), 10, at1000 + 20_000);
    if (!first.ok || !second.ok) throw new Error("no copy");
    expect(sameCopy([], first.alarm)).toBe(false);
    expect(sameCopy([{ id: "x", ...first.alarm }], second.alarm)).toBe(true);
    expect(sameCopy([{ id: "x", ...first.alarm }], { ...second.alarm, followUp: { round: 2 } })).toBe(false);
  });
});

describe("after a firing", () => {
  const once = alarm({ recurrence: { type: "once" } });
  it.each([
    ["a one-shot whose revision matches is spent", [once], revOf(once), []],
    ["a one-shot edited since it was scheduled stays", [once], revOf({ ...once, hour: 8 }), ["a1"]],
    ["a daily alarm stays", [alarm()], revOf(alarm()), ["a1"]],
  ] as const)("%s", (_name, alarms, rev, left) => {
    expect(afterFiring(alarms, "a1", rev).alarms.map((item) => item.id)).toEqual(left);
  });

  it("the revision ignores the order of the weekdays", () => {
    expect(revOf(alarm({ recurrence: { type: "weekly", days: [5, 1] } }))).toBe(revOf(alarm({ recurrence: { type: "weekly", days: [1, 5] } })));
    expect(revOf(alarm())).toBe(JSON.stringify([9, 0, "Reunión", "loud", ["daily"], null, null, 0]));
  });
});

describe("older firing history", () => {
  const fired = local(2026, 3, 16, 9, 1);
  it.each([
    [
      "a missed firing is unread with its due time",
      { alarmId: "a1", label: "x", firedAt: fired, missed: true, hour: 9, minute: 0 },
      { missed: true, read: false, due_ms: local(2026, 3, 16, 9, 0) },
    ],
    [
      "a due time after the firing belongs to the previous day",
      { alarmId: "a1", firedAt: local(2026, 3, 16, 0, 2), hour: 23, minute: 58 },
      { read: true, due_ms: local(2026, 3, 15, 23, 58) },
    ],
    ["without a clock time there is no due time", { alarmId: "a1", firedAt: fired }, { read: true }],
  ] as const)("%s", (_name, firing, expected) => {
    const record = migrateFiring(firing);
    expect(record).toMatchObject({ source: "alarms", via: "alert", eid: "a1", at_ms: firing.firedAt, key: `mig-${firing.firedAt}-a1`, ...expected });
    if (!("due_ms" in expected)) expect(record?.due_ms).toBeUndefined();
  });

  it("skips an entry without an alarm id or firing time", () => {
    expect(migrateFiring({ label: "x", firedAt: fired })).toBeNull();
    expect(migrateFiring({ alarmId: "a1", firedAt: "soon" })).toBeNull();
  });
});

describe("the panel's rules", () => {
  it.each([
    ["29 still ahead this hour", 29, local(2026, 3, 16, 10, 10), { hour: 10, minute: 29 }],
    ["29 already past", 29, local(2026, 3, 16, 10, 29), { hour: 11, minute: 29 }],
    ["59 ahead", 59, local(2026, 3, 16, 10, 29), { hour: 10, minute: 59 }],
    ["59 past in the last hour of the day", 59, local(2026, 3, 16, 23, 59, 30), { hour: 0, minute: 59 }],
  ] as const)("quick time: %s", (_name, minute, now, expected) => {
    expect(quickTime(minute, now)).toEqual(expected);
  });

  it("orders alarms by their next firing, silent ones last", () => {
    const now = local(2026, 3, 16, 10, 0);
    const alarms = [
      alarm({ id: "never", recurrence: { type: "weekly", days: [] } }),
      alarm({ id: "tomorrow", hour: 9 }),
      alarm({ id: "expired", recurrence: { type: "once" }, date: "2026-03-01" }),
      alarm({ id: "soon", hour: 10, minute: 5 }),
    ];
    expect(byNextOccurrence(alarms, now).map((item) => item.id)).toEqual(["soon", "tomorrow", "never", "expired"]);
  });
});

describe("alarm refusals", () => {
  const refused = [
    { source: "alarms", id: "a1#pre", error: "heads-up" },
    { source: "alarms", id: "b2", error: "own" },
  ];
  it.each([
    ["a1", "heads-up"],
    ["b2", "own"],
    ["b", undefined],
    ["a1#", undefined],
  ])("alarm %s shows %s", (id, error) => {
    expect(alarmRefusal({ id }, refused)?.error).toBe(error);
  });
});
