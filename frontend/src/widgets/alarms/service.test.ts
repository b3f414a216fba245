import { beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock } from "../../lib/clock";
import type { Alarm } from "./model";

// The listeners over in-memory stores, a recorded hub and recorded commands.
const state = vi.hoisted(() => ({
  stores: new Map<string, unknown>(),
  pushes: [] as { owner: string; entries: { id: string; atMs: number }[] }[],
  dismissed: [] as unknown[],
  dismissAlarmFails: false,
}));

vi.mock("../../store", () => ({
  createStore: <T extends object>(name: string, defaults: T) => {
    if (!state.stores.has(name)) state.stores.set(name, defaults);
    return {
      name,
      get: () => state.stores.get(name) as T,
      load: async () => state.stores.get(name) as T,
      set: async (patch: Partial<T>) => void state.stores.set(name, { ...(state.stores.get(name) as T), ...patch }),
      mutate: async (change: (current: T) => T) => void state.stores.set(name, change(state.stores.get(name) as T)),
      subscribe: () => () => undefined,
      use: () => state.stores.get(name) as T,
    };
  },
}));
vi.mock("../schedule", () => ({
  setOwnerSchedule: async (owner: string, entries: { id: string; atMs: number }[]) => void state.pushes.push({ owner, entries }),
}));
vi.mock("../../commands/alerts", () => ({
  alertDismiss: async (...args: unknown[]) => void state.dismissed.push(args),
  alertPreview: async () => undefined,
  dismissAlarm: async (id: string) => {
    state.dismissed.push(["dismiss_alarm", id]);
    if (state.dismissAlarmFails) throw "no such ring";
  },
}));
vi.mock("../../commands/alarms", () => ({ previewAlarmSound: async () => undefined }));
vi.mock("../../host/events", () => ({ listen: async () => async () => undefined, emit: async () => undefined }));

const { alarmsStore, cancelByTask, dismissRinging, onAlarmFired, onAlarmStopped, onAlertAction, onAlertChanged, ringing, taskBindings } =
  await import("./service");
const { revOf } = await import("./model");

const NOW = new Date(2026, 2, 16, 10, 0).getTime();
let clockNow = NOW;

const alarm = (extra: Partial<Alarm> = {}): Alarm => ({
  id: "a1",
  hour: 10,
  minute: 0,
  label: "Reunión",
  sound: "glass",
  loud: true,
  level: "loud",
  recurrence: { type: "once" },
  date: "2026-03-16",
  ...extra,
});

const ids = () =>
  alarmsStore()
    .get()
    .alarms.map((item) => item.id);
const setAlarms = (alarms: Alarm[]) => alarmsStore().mutate((current) => ({ ...current, alarms }));

beforeEach(async () => {
  state.stores.set("alarms.data", { version: 1, alarms: [], history: [] });
  state.stores.set("alarms.config", { version: 1, autoDismiss: false });
  state.stores.set("app.config", {});
  state.pushes = [];
  state.dismissed = [];
  state.dismissAlarmFails = false;
  ringing.set([]);
  taskBindings.clear();
  clockNow = NOW;
  setClock({ ...systemClock, now: () => clockNow });
});

describe("alarm-fired", () => {
  let at = NOW;
  const fire = (payload: Record<string, unknown>) => onAlarmFired(payload, (at += 10_000));

  it("spends a one-shot whose revision matches and lists it as ringing when it waits", async () => {
    const once = alarm();
    await setAlarms([once]);
    await fire({ id: "a1", source: "alarms", label: "Reunión", level: "loud", rev: revOf(once), waits: true });
    expect(ids()).toEqual([]);
    expect(ringing.get()).toEqual([{ id: "a1", label: "Reunión", loud: true }]);
  });

  it("keeps a daily alarm and pushes its next occurrence", async () => {
    await setAlarms([alarm({ recurrence: { type: "daily" }, date: undefined, level: "soft", loud: false })]);
    await fire({ id: "a1", source: "", level: "soft", rev: "other", waits: true });
    expect(ids()).toEqual(["a1"]);
    expect(state.pushes.at(-1)!.entries.map((entry) => entry.atMs)).toEqual([new Date(2026, 2, 17, 10, 0).getTime()]);
    expect(ringing.get()).toEqual([{ id: "a1", label: "", loud: false }]);
  });

  it.each([
    ["another owner's firing", { id: "a1", source: "tasks", waits: true }],
    ["a heads-up", { id: "a1#pre", source: "alarms", waits: true }],
  ])("ignores %s", async (_name, payload) => {
    await setAlarms([alarm()]);
    await fire({ ...payload, rev: revOf(alarm()) });
    expect(ids()).toEqual(["a1"]);
    expect(ringing.get()).toEqual([]);
  });

  it("ignores a second event for the same id within five seconds", async () => {
    await setAlarms([alarm({ recurrence: { type: "daily" }, date: undefined })]);
    await onAlarmFired({ id: "a1", source: "alarms", waits: false }, 1_000_000);
    const pushed = state.pushes.length;
    await onAlarmFired({ id: "a1", source: "alarms", waits: true }, 1_004_000);
    expect(state.pushes.length).toBe(pushed);
    expect(ringing.get()).toEqual([]);
    await onAlarmFired({ id: "a1", source: "alarms", waits: true }, 1_010_000);
    expect(ringing.get()).toHaveLength(1);
  });

  it("binds a task's alarm so cancelling the task takes its alerts away", async () => {
    await setAlarms([alarm({ taskId: "tasks:t1", recurrence: { type: "daily" }, date: undefined }), alarm({ id: "other" })]);
    await fire({ id: "a1", source: "alarms", waits: true });
    expect(taskBindings.get("a1")).toBe("tasks:t1");
    const cancelled = await cancelByTask("tasks:t1");
    expect(cancelled.map((item) => item.id)).toEqual(["a1"]);
    expect(ids()).toEqual(["other"]);
    expect(state.dismissed).toEqual(
      expect.arrayContaining([
        ["a1", "done"],
        ["a1#pre", "done"],
      ]),
    );
  });
});

describe("the ringing list", () => {
  beforeEach(() =>
    ringing.set([
      { id: "a", label: "A", loud: true },
      { id: "b", label: "B", loud: true },
    ]),
  );

  it("alarm-stopped clears only that alarm's loud mark", () => {
    onAlarmStopped("a");
    expect(ringing.get()).toEqual([
      { id: "a", label: "A", loud: false },
      { id: "b", label: "B", loud: true },
    ]);
  });

  it("alert-changed keeps only alarms whose alert is still live and forgets stale task bindings", () => {
    taskBindings.set("a", "tasks:1").set("b", "tasks:2");
    onAlertChanged([{ id: "b" }, { id: "x" }]);
    expect(ringing.get().map((entry) => entry.id)).toEqual(["b"]);
    expect([...taskBindings.keys()]).toEqual(["b"]);
  });

  it("a failed dismiss_alarm still takes the entry off the list", async () => {
    state.dismissAlarmFails = true;
    await dismissRinging("a");
    expect(state.dismissed).toEqual([["dismiss_alarm", "a"]]);
    expect(ringing.get().map((entry) => entry.id)).toEqual(["b"]);
  });
});

describe("alert-action", () => {
  const answer = (action: string, extra: Record<string, unknown> = {}) =>
    onAlertAction({ id: "a1", source: "alarms", action, label: "Reunión", round: 0, level: "blocking", sound: "hero", ...extra });

  it("onit creates one follow-up after the interval, even when two alerts of a batch answer", async () => {
    await alarmsStore().set({ alarms: [] });
    state.stores.set("alarms.config", { version: 1, autoDismiss: false, followUpMinutes: 15 });
    await answer("onit");
    await answer("onit", { id: "a2" });
    const [copy, ...rest] = alarmsStore().get().alarms;
    expect(rest).toEqual([]);
    expect(copy).toMatchObject({ hour: 10, minute: 15, date: "2026-03-16", level: "loud", followUp: { round: 1 }, origin: "followUp", sound: "hero" });
  });

  it.each([["done"], ["pinright"]])("%s creates nothing", async (action) => {
    await answer(action);
    expect(alarmsStore().get().alarms).toEqual([]);
  });

  it("ignores other sources", async () => {
    await onAlertAction({ id: "t", source: "tasks", action: "onit", label: "x", round: 0, level: "soft", sound: "" });
    expect(alarmsStore().get().alarms).toEqual([]);
  });

  it("snooze-tomorrow creates a one-shot at this time tomorrow", async () => {
    await answer("snooze-tomorrow", { level: "omega", round: 2 });
    expect(alarmsStore().get().alarms[0]).toMatchObject({
      hour: 10,
      minute: 0,
      date: "2026-03-17",
      level: "blocking",
      followUp: { round: 3 },
      origin: "snooze",
    });
  });
});
