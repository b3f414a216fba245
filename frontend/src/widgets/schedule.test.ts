import { describe, expect, it } from "vitest";
import type { RefusedAlarm, ScheduledAlarm } from "../commands/alarms";
import {
  AlarmScheduleHub,
  planAlarmPush,
  refusedEntries,
  RETRY_DELAY_MS,
  toScheduledAlarm,
  updateDelivered,
  type HubDeps,
  type ScheduleEntry,
} from "./schedule";
import { recordedRuntime } from "./schedule.test-support";

const NOW = 1_000_000_000;

const entry = (id: string, atMs: number, extra: Partial<ScheduleEntry> = {}): ScheduleEntry => ({
  id,
  atMs,
  label: id,
  sound: "glass",
  loud: false,
  notify: true,
  ...extra,
});

// A hub over a recorded back end: each push waits until the test answers it.
function hubWith(options: { acting?: boolean } = {}) {
  const pushes: { items: ScheduledAlarm[]; resolve: (refused: RefusedAlarm[]) => void; reject: (error: unknown) => void }[] = [];
  const { timers, lines, log, setTimer, clearTimer } = recordedRuntime();
  const emitted: [string, unknown][] = [];
  let now = NOW;
  const deps: HubDeps = {
    acting: () => options.acting ?? true,
    now: () => now,
    setAlarms: (items) => new Promise<RefusedAlarm[]>((resolve, reject) => pushes.push({ items, resolve, reject })),
    emit: async (event, payload) => void emitted.push([event, payload]),
    log,
    setTimer,
    clearTimer,
  };
  const hub = new AlarmScheduleHub(deps);
  const healths: unknown[] = [];
  hub.onHealth((health) => healths.push(health));
  const answer = async (index: number, error?: unknown, refused: RefusedAlarm[] = []) => {
    const push = pushes[index]!;
    if (error === undefined) push.resolve(refused);
    else push.reject(error);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { hub, pushes, timers, emitted, lines, healths, answer, setNow: (ms: number) => (now = ms) };
}

const ids = (items: ScheduledAlarm[]) => items.map((item) => `${item.source}/${item.id}`);

describe("alarm schedule plan", () => {
  it("sends what is ahead, rings what is barely late, drops what the back end has and loses the rest", () => {
    const owners = new Map([
      ["alarms", [entry("ahead", NOW + 60_000), entry("late", NOW - 90_000), entry("lost", NOW - 180_000)]],
      ["tasks", [entry("had", NOW - 10_000), entry("edge", NOW - 120_000)]],
    ]);
    const plan = planAlarmPush(owners, new Map([["had", NOW - 10_000]]), NOW);
    expect(plan.items.map((e) => e.id)).toEqual(["edge", "late", "ahead"]);
    expect(plan.late.map((e) => e.id)).toEqual(["edge", "late"]);
    expect(plan.lost.map((e) => `${e.source}/${e.id}`)).toEqual(["alarms/lost"]);
  });

  it("writes every key of the back end's item, with defaults for what an entry lacks", () => {
    expect(toScheduledAlarm({ ...entry("a", 5, { autoDismiss: true, round: 2 }), source: "" })).toEqual({
      id: "a",
      at_ms: 5,
      label: "a",
      sound: "glass",
      loud: false,
      notify: true,
      source: "alarms",
      title: "",
      pre: false,
      blocking: false,
      omega: false,
      note: "",
      actions: [],
      menus: [],
      round: 2,
      level: "",
      auto_dismiss: true,
      hour: 0,
      minute: 0,
      rev: "",
      group: "",
    });
  });

  it("forgets old deliveries unless an owner still lists them, and keeps the cap", () => {
    const delivered = new Map<string, number>([
      ["old", NOW - 3_600_001],
      ["kept", NOW - 3_600_001],
    ]);
    updateDelivered(delivered, [], new Map([["tasks", [entry("kept", NOW - 3_600_001)]]]), NOW);
    expect([...delivered.keys()]).toEqual(["kept"]);

    const many = new Map<string, number>(Array.from({ length: 2_003 }, (_, i) => [`id${i}`, NOW + i] as [string, number]));
    updateDelivered(many, [], new Map([["alarms", [entry("id0", NOW)]]]), NOW);
    expect(many.size).toBe(2_000);
    expect([...many.keys()].slice(0, 2)).toEqual(["id0", "id4"]);

    // An owner that moved an entry no longer protects the moment the back end took.
    const moved = new Map<string, number>(Array.from({ length: 2_001 }, (_, i) => [`id${i}`, NOW + i] as [string, number]));
    updateDelivered(moved, [], new Map([["alarms", [entry("id0", NOW + 5)]]]), NOW);
    expect([...moved.keys()][0]).toBe("id1");
  });
});

describe("alarm schedule hub", () => {
  it("merges several owners' lists in owner order; an owner that clears its list leaves the others", async () => {
    const { hub, pushes, answer } = hubWith();
    void hub.setOwnerSchedule("alarms", [entry("wake", NOW + 5_000), entry("same", NOW + 9_000)]);
    void hub.setOwnerSchedule("tasks", [entry("t1", NOW + 9_000), entry("t0", NOW + 1_000)]);
    void hub.setOwnerSchedule("todo", [entry("r1", NOW + 2_000, { group: "today" })]);
    expect(ids(pushes[2]!.items)).toEqual(["tasks/t0", "todo/r1", "alarms/wake", "alarms/same", "tasks/t1"]);
    expect(pushes[2]!.items[1]!.group).toBe("today");

    void hub.setOwnerSchedule("tasks", []);
    expect(ids(pushes[3]!.items)).toEqual(["todo/r1", "alarms/wake", "alarms/same"]);
    for (const index of [0, 1, 2, 3]) await answer(index);
    expect(hub.health()).toEqual({ ok: true });
  });

  it("does not push again what was delivered and has come due", async () => {
    const { hub, pushes, answer, setNow } = hubWith();
    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 1_000)]);
    await answer(0);
    setNow(NOW + 30_000);
    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 1_000), entry("b", NOW + 60_000)]);
    expect(ids(pushes[1]!.items)).toEqual(["alarms/b"]);
  });

  it("a failure turns health bad and retries once; a success clears the way for the next retry", async () => {
    const { hub, timers, answer, healths, emitted, lines, setNow } = hubWith();
    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 1_000)]);
    // The failure's moment is when the refusal arrived, not when the push left.
    setNow(NOW + 700);
    await answer(0, "agenda cerrada");
    expect(hub.health()).toEqual({ ok: false, error: "agenda cerrada", since: NOW + 700 });
    expect(lines).toContain("error set_alarms(1) falló: agenda cerrada — las alarmas pueden NO sonar");
    expect(timers.map((t) => t.ms)).toEqual([RETRY_DELAY_MS]);

    timers[0]!.run();
    await answer(1, "agenda cerrada");
    expect(timers).toHaveLength(1);
    expect(healths).toHaveLength(1);

    void hub.retry();
    await answer(2);
    expect(hub.health()).toEqual({ ok: true });
    expect(emitted.map(([event, payload]) => [event, (payload as { ok: boolean }).ok])).toEqual([
      ["schedule-health", false],
      ["schedule-health", true],
    ]);

    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 2_000)]);
    await answer(3, "otra vez");
    expect(timers).toHaveLength(2);
  });

  it("a push taken in part names each refused entry and its owner; the taken ones count as delivered", async () => {
    const { hub, pushes, timers, answer, lines, emitted, setNow } = hubWith();
    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 1_000), entry("bad", NOW + 2_000)]);
    void hub.setOwnerSchedule("tasks", [entry("t", NOW + 3_000)]);
    const why = "invalid args `items` for command `set_alarms`: missing field `loud`";
    await answer(1, undefined, [{ index: 1, id: "bad", error: why }]);
    const refused = [{ source: "alarms", id: "bad", error: why }];
    expect(hub.health()).toEqual({ ok: false, error: `alarms/bad: ${why}`, since: NOW, refused });
    expect(lines).toContain(`error set_alarms(3) rechazó 1 alarma(s), que NO van a sonar: alarms/bad: ${why}`);
    expect(timers).toEqual([]);
    expect(refusedEntries(hub.health(), "alarms")).toEqual(refused);
    expect(refusedEntries(hub.health(), "tasks")).toEqual([]);
    expect(emitted.at(-1)).toEqual(["schedule-health", hub.health()]);

    // Past their moments, the taken entries are not sent again; the refused one still is.
    setNow(NOW + 60_000);
    void hub.setOwnerSchedule("tasks", [entry("t", NOW + 3_000)]);
    expect(ids(pushes[2]!.items)).toEqual(["alarms/bad"]);
    await answer(2);
    expect(hub.health()).toEqual({ ok: true });
  });

  it("a late failure of an older push leaves the health to the newer one", async () => {
    const { hub, answer, lines } = hubWith();
    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 1_000)]);
    void hub.setOwnerSchedule("alarms", [entry("a", NOW + 2_000)]);
    await answer(1);
    await answer(0, "lento");
    expect(hub.health()).toEqual({ ok: true });
    expect(lines.some((line) => line.startsWith("info set_alarms(1) rechazó TARDE: lento"))).toBe(true);
  });

  it("another window never pushes: it asks the popover to retry and mirrors its health", async () => {
    const { hub, pushes, emitted, healths } = hubWith({ acting: false });
    await hub.setOwnerSchedule("alarms", [entry("a", NOW + 1_000)]);
    await hub.retry();
    expect(pushes).toEqual([]);
    expect(emitted).toEqual([["schedule-request", { what: "retry" }]]);

    hub.adopt({ ok: false, error: "x", since: 7 });
    hub.adopt({ ok: false, error: "x", since: 9 });
    hub.adopt({ nothing: true });
    hub.adopt({ ok: false, error: "y", since: 8, refused: [{ source: "alarms", id: "a", error: "e" }, { id: 3 }] });
    expect(healths).toEqual([
      { ok: false, error: "x", since: 7 },
      { ok: false, error: "y", since: 8, refused: [{ source: "alarms", id: "a", error: "e" }] },
    ]);
  });

  it("the popover answers a state request with its health and a retry request with a push", async () => {
    const { hub, pushes, emitted } = hubWith();
    await hub.answerRequest({ what: "state" });
    expect(emitted).toEqual([["schedule-health", { ok: true }]]);
    void hub.answerRequest({ what: "retry" });
    expect(pushes).toHaveLength(1);
  });
});
