import { beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock } from "../../lib/clock";
import { agentActionProblems } from "../agent";
import type { Alarm, AlarmsData } from "./model";

// The actions over an in-memory list and history.
const state = vi.hoisted(() => ({
  data: { version: 1, alarms: [], history: [] } as AlarmsData,
  records: [] as unknown[],
  cancelled: [] as string[],
}));

vi.mock("./service", async (original) => {
  const real = await original<typeof import("./service")>();
  return {
    alarmRecords: real.alarmRecords,
    alarmsStore: () => ({
      get: () => state.data,
      load: async () => state.data,
      mutate: async (change: (current: AlarmsData) => AlarmsData) => void (state.data = change(state.data)),
    }),
    cancelByTask: async (taskId: string) => {
      state.cancelled.push(taskId);
      return state.data.alarms.filter((alarm) => alarm.taskId === taskId);
    },
  };
});
vi.mock("../../records", () => ({ notificationHistoryStore: () => ({ load: async () => ({ version: 2, records: state.records }) }) }));

const { makeAlarmActions } = await import("./actions");

// Monday 2026-03-16, 10:00 local.
const NOW = new Date(2026, 2, 16, 10, 0).getTime();
let counter = 0;
const actions = makeAlarmActions({ newId: () => `id${++counter}` });
const run = (name: string, input: Record<string, unknown> = {}) => actions.find((action) => action.name === name)!.handler(input);

const stored = (extra: Partial<Alarm>): Alarm => ({
  id: "x",
  hour: 7,
  minute: 0,
  label: "",
  sound: "glass",
  loud: true,
  level: "loud",
  recurrence: { type: "daily" },
  ...extra,
});

beforeEach(() => {
  state.data = { version: 1, alarms: [], history: [] };
  state.records = [];
  state.cancelled = [];
  counter = 0;
  setClock({ ...systemClock, now: () => NOW });
});

describe("alarm actions", () => {
  it("are six well-formed tools", () => {
    expect(actions.map((action) => action.name)).toEqual([
      "alarms_add",
      "alarms_list",
      "alarms_history",
      "alarms_update",
      "alarms_remove",
      "alarms_cancel_by_task",
    ]);
    expect(agentActionProblems(actions)).toEqual([]);
  });

  it("adds an alarm from an offset as a dated one-shot and sums it up", async () => {
    const summary = await run("alarms_add", { in_minutes: 90, label: "Té", pre_alarm_minutes: 9.6 });
    expect(summary).toMatchObject({
      id: "id1",
      time: "11:30",
      label: "Té",
      level: "loud",
      date: "2026-03-16",
      nextFireAt: new Date(2026, 2, 16, 11, 30).getTime(),
      preAlarmMinutes: 10,
    });
    expect(summary).toMatchObject({ preAlarmFireAt: new Date(2026, 2, 16, 11, 20).getTime() });
  });

  it.each([
    ["no time", {}, /time/],
    ["time and offset", { time: "08:00", in_minutes: 5 }, /not both/],
    ["a bad time", { time: "25:00" }, /HH:MM/],
    ["an impossible date", { time: "08:00", date: "2026-02-30" }, /real day/],
    ["a date on a repeating alarm", { time: "08:00", date: "2026-03-20", recurrence: "daily" }, /once/],
    ["a past date", { time: "08:00", date: "2026-03-16" }, /future/],
    ["a heads-up too long", { time: "08:00", pre_alarm_minutes: 721 }, /1 to 720|from 1 to 720/],
    ["a weekly alarm without days", { time: "08:00", recurrence: { type: "weekly", days: [] } }, /weekly/],
    ["a repeating omega alarm", { time: "08:00", level: "omega", recurrence: "daily" }, /cannot repeat/],
    ["a malformed task reference", { time: "08:00", taskId: "tasks:a b" }, /taskId/],
    ["an offset beyond a day", { in_hours: 24 }, /23 h 59 min/],
  ])("refuses %s", async (_name, input, message) => {
    await expect(run("alarms_add", input)).rejects.toThrow(message);
    expect(state.data.alarms).toEqual([]);
  });

  it("allows one omega alarm only, and an update of that alarm itself", async () => {
    await run("alarms_add", { time: "08:00", level: "omega" });
    await expect(run("alarms_add", { time: "09:00", level: "omega" })).rejects.toThrow(/Only one/);
    await expect(run("alarms_update", { alarm: "08:00", label: "Despertar" })).resolves.toMatchObject({ updated: { label: "Despertar", level: "omega" } });
  });

  it("loud false without a level makes a soft alarm", async () => {
    expect(await run("alarms_add", { time: "08:00", loud: false })).toMatchObject({ level: "soft", loud: false });
  });

  it.each([
    ["its id", "b", "b"],
    ["its time", "09:15", "c"],
    ["its label ignoring case", "GYM", "a"],
    ["part of its label", "pill", "b"],
  ])("finds an alarm by %s", async (_name, reference, id) => {
    state.data.alarms = [
      stored({ id: "a", label: "Gym" }),
      stored({ id: "b", label: "Pills", hour: 8 }),
      stored({ id: "c", label: "Gym bag", hour: 9, minute: 15 }),
    ];
    expect(await run("alarms_remove", { alarm: reference })).toMatchObject({ removed: { id } });
    expect(state.data.alarms.map((alarm) => alarm.id)).not.toContain(id);
  });

  it.each([
    ["no alarm", "nothing", /No alarm matches/],
    ["several alarms", "07:00", /ambiguous/],
  ])("refuses a reference to %s", async (_name, reference, message) => {
    state.data.alarms = [stored({ id: "a" }), stored({ id: "b" })];
    await expect(run("alarms_remove", { alarm: reference })).rejects.toThrow(message);
  });

  it("updates only what is passed, clears with null, and refuses nulls elsewhere", async () => {
    state.data.alarms = [stored({ id: "a", label: "Gym", preAlarmMinutes: 5, taskId: "tasks:1" })];
    const answer = (await run("alarms_update", { alarm: "a", pre_alarm_minutes: null, taskId: null, sound: "ping" })) as {
      updated: Record<string, unknown>;
      previous: Record<string, unknown>;
    };
    expect(answer.updated).toMatchObject({ label: "Gym", sound: "ping", preAlarmMinutes: null, taskId: null });
    expect(answer.previous).toMatchObject({ sound: "glass", preAlarmMinutes: 5 });
    await expect(run("alarms_update", { alarm: "a" })).rejects.toThrow(/at least one/);
    await expect(run("alarms_update", { alarm: "a", label: null })).rejects.toThrow(/cannot be null/);
  });

  it("lists by next firing with silent alarms last and flags what will not ring", async () => {
    state.data.alarms = [
      stored({ id: "gone", recurrence: { type: "once" }, date: "2026-03-01" }),
      stored({ id: "late", hour: 23 }),
      stored({ id: "soon", hour: 10, minute: 30, sound: "bell", preAlarmMinutes: 60 }),
    ];
    const list = (await run("alarms_list")) as Record<string, unknown>[];
    expect(list.map((item) => item.id)).toEqual(["soon", "late", "gone"]);
    expect(list[0]).toHaveProperty("soundWarning");
    expect(list[0]).toHaveProperty("preAlarmSkipped");
    expect(list[2]).toMatchObject({ nextFireAt: null });
    expect(list[2]).toHaveProperty("expired");
  });

  it("answers the history newest first, without heads-ups, and only missed ones on request", async () => {
    state.data.alarms = [stored({ id: "a" })];
    const record = (eid: string, at_ms: number, extra = {}) => ({
      key: `${eid}-${at_ms}`,
      source: "alarms",
      via: "alert",
      title: "",
      body: eid,
      eid,
      at_ms,
      read: true,
      ...extra,
    });
    state.records = [record("a", 1), record("a#pre", 2), record("b", 3, { missed: true, read: false }), { ...record("c", 4), source: "tasks" }];
    expect(((await run("alarms_history")) as { alarmId: string }[]).map((row) => row.alarmId)).toEqual(["b", "a"]);
    expect(await run("alarms_history", { missed_only: true, limit: 5 })).toEqual([expect.objectContaining({ alarmId: "b", stillSet: false, missed: true })]);
    await expect(run("alarms_history", { limit: 0 })).rejects.toThrow(/limit/);
  });

  it("cancels by task and answers what it removed", async () => {
    state.data.alarms = [stored({ id: "a", taskId: "tasks:1", label: "Call" })];
    expect(await run("alarms_cancel_by_task", { taskId: "tasks:1" })).toEqual({ cancelled: 1, alarms: [{ id: "a", time: "07:00", label: "Call" }] });
    expect(await run("alarms_cancel_by_task", { taskId: "tasks:2" })).toEqual({ cancelled: 0, alarms: [] });
  });
});
