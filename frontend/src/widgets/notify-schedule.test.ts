import { describe, expect, it } from "vitest";
import type { ScheduledNotif } from "../commands/alarms";
import {
  mergeSchedules,
  NOTIF_LATE_GRACE_MS,
  NotificationScheduleRegistry,
  planNotificationPush,
  PUSH_TIMEOUT_MS,
  RECENT_TEXTS_MAX,
  settingsSignature,
  type NotifDeps,
  type NotifEntry,
  type NotifSettings,
} from "./notify-schedule";
import { recordedRuntime } from "./schedule.test-support";

const NOW = 1_000_000_000;

const entry = (id: string, atMs: number): NotifEntry => ({ id, atMs, title: `t-${id}`, body: `b-${id}` });

// A registry over a recorded back end: each push waits until the test answers it.
function registryWith(initial: NotifSettings = { enabled: true, muted: [] }) {
  const pushes: { items: ScheduledNotif[]; resolve: () => void; reject: (error: unknown) => void }[] = [];
  const { timers, lines, log, setTimer, clearTimer } = recordedRuntime();
  const watchers: (() => void)[] = [];
  let settings = initial;
  let now = NOW;
  const deps: NotifDeps = {
    now: () => now,
    send: (items) => new Promise<void>((resolve, reject) => pushes.push({ items, resolve, reject })),
    settings: () => settings,
    watchSettings: (listener) => (watchers.push(listener), () => {}),
    log,
    setTimer,
    clearTimer,
  };
  const registry = new NotificationScheduleRegistry(deps);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const answer = async (index: number, error?: unknown) => {
    const push = pushes[index]!;
    if (error === undefined) push.resolve();
    else push.reject(error);
    await settle();
  };
  const changeSettings = (next: NotifSettings) => {
    settings = next;
    for (const watcher of watchers) watcher();
  };
  return { registry, pushes, timers, lines, watchers, answer, settle, changeSettings, setNow: (ms: number) => (now = ms) };
}

const ids = (items: readonly { id: string }[]) => items.map((item) => item.id);

describe("notification schedule plan", () => {
  it("merges allowed modules under their scheduled ids, by moment, the first-added module first on a tie", () => {
    const owners = new Map([
      ["pomodoro", [entry("phase", 300), entry("tie", 100)]],
      ["muted", [entry("x", 50)]],
      ["countdown-float", [entry("c", 100)]],
    ]);
    const merged = mergeSchedules(owners, (module) => module !== "muted");
    expect(ids(merged)).toEqual(["pomodoro:tie", "countdown-float:c", "pomodoro:phase"]);
    expect(merged[0]).toEqual({ id: "pomodoro:tie", atMs: 100, title: "t-tie", body: "b-tie" });
  });

  it.each([
    ["ahead", NOW + 1, "items"],
    ["due now, never sent", NOW, "late"],
    ["119 s late", NOW - 119_000, "late"],
    ["exactly the grace", NOW - NOTIF_LATE_GRACE_MS, "late"],
    ["121 s late", NOW - 121_000, "lost"],
    ["fractional", 1.5, "invalid"],
    ["negative", -1, "invalid"],
    ["beyond safe integers", 2 ** 53, "invalid"],
    ["not a number", Number.NaN, "invalid"],
    ["sent with the same moment", NOW - 10_000, "dropped"],
  ])("an entry %s goes to %s", (_name, atMs, where) => {
    const sent = new Map([["m:a", NOW - 10_000]]);
    const plan = planNotificationPush([entry("m:a", atMs)], NOW, sent, NOTIF_LATE_GRACE_MS);
    const found = (["items", "late", "lost", "invalid"] as const).filter((list) => plan[list].length > 0);
    const expected = { items: ["items"], late: ["items", "late"], lost: ["lost"], invalid: ["invalid"], dropped: [] }[where];
    expect(found).toEqual(expected);
  });

  it.each([
    [{ enabled: true, muted: ["b", "a"] }, "true|a,b"],
    [{ enabled: false, muted: [] }, "false|"],
  ])("signs the settings %j as %s", (settings, signature) => {
    expect(settingsSignature(settings)).toBe(signature);
  });
});

describe("notification schedule registry", () => {
  it("sends the merged list in the back end's form and keeps the texts for the fired event", async () => {
    const { registry, pushes, answer } = registryWith();
    const done = registry.setScheduledNotifications("pomodoro", [entry("phase", NOW + 5_000)]);
    expect(pushes[0]!.items).toEqual([{ id: "pomodoro:phase", at_ms: NOW + 5_000, title: "t-phase", body: "b-phase" }]);
    expect(registry.recentText("pomodoro:phase")).toEqual({ title: "t-phase", body: "b-phase" });
    await answer(0);
    await done;
    expect(registry.health()).toEqual({ ok: true });
  });

  it("leaves out entries with a bad moment, logs them and still sends the rest", async () => {
    const { registry, pushes, lines, answer } = registryWith();
    void registry.setScheduledNotifications("m", [entry("bad", 1.5), entry("neg", -1), entry("ok", NOW + 1)]);
    expect(ids(pushes[0]!.items)).toEqual(["m:ok"]);
    expect(lines.some((line) => line.startsWith("warn 2 agendada(s) con atMs inválido") && line.includes("m:neg=-1, m:bad=1.5"))).toBe(true);
    await answer(0);
  });

  it("does not send again what the back end took once it has come due", async () => {
    const { registry, pushes, answer, setNow } = registryWith();
    void registry.setScheduledNotifications("m", [entry("a", NOW + 1_000)]);
    await answer(0);
    setNow(NOW + 2_000);
    void registry.setScheduledNotifications("m", [entry("a", NOW + 1_000), entry("b", NOW + 9_000)]);
    expect(ids(pushes[1]!.items)).toEqual(["m:b"]);
    await answer(1);
  });

  it("remembers a delivered entry long past while its module still lists it, so it is never called lost", async () => {
    const { registry, pushes, lines, answer, setNow } = registryWith();
    void registry.setScheduledNotifications("m", [entry("a", NOW + 1_000)]);
    await answer(0);
    setNow(NOW + 7_200_000);
    void registry.setScheduledNotifications("other", [entry("b", NOW + 7_300_000)]);
    await answer(1);
    void registry.setScheduledNotifications("other", [entry("b", NOW + 7_400_000)]);
    expect(ids(pushes[2]!.items)).toEqual(["other:b"]);
    await answer(2);
    expect(lines.some((line) => line.includes("perdida"))).toBe(false);
  });

  it.each([
    ["muting the module", { enabled: true, muted: ["chat"] }, ["pomodoro:phase"]],
    ["turning notifications off", { enabled: false, muted: [] }, []],
  ])("%s pushes again without what it silences", async (_name, settings, expected) => {
    const { registry, pushes, answer, changeSettings, watchers } = registryWith();
    void registry.setScheduledNotifications("pomodoro", [entry("phase", NOW + 1_000)]);
    await answer(0);
    void registry.setScheduledNotifications("chat", [entry("ping", NOW + 2_000)]);
    await answer(1);
    expect(watchers).toHaveLength(1);
    changeSettings(settings);
    expect(ids(pushes[2]!.items)).toEqual(expected);
    await answer(2);
    changeSettings(settings);
    expect(pushes).toHaveLength(3);
  });

  it("runs one push at a time: requests made meanwhile go out together once it ends", async () => {
    const { registry, pushes, answer } = registryWith();
    const first = registry.setScheduledNotifications("a", [entry("1", NOW + 1)]);
    void registry.setScheduledNotifications("b", [entry("2", NOW + 2)]);
    const last = registry.setScheduledNotifications("c", [entry("3", NOW + 3)]);
    expect(pushes).toHaveLength(1);
    await answer(0);
    expect(ids(pushes[1]!.items)).toEqual(["a:1", "b:2", "c:3"]);
    let settled = false;
    void last.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await answer(1);
    await Promise.all([first, last]);
    expect(pushes).toHaveLength(2);
  });

  it("a push past its limit counts as failed; when it still completes, a changed list goes out again", async () => {
    const { registry, pushes, timers, lines, answer, settle } = registryWith();
    void registry.setScheduledNotifications("m", [entry("a", NOW + 1)]);
    const limit = timers.find((timer) => timer.ms === PUSH_TIMEOUT_MS)!;
    limit.run();
    await settle();
    expect(lines).toContain(`warn pushSchedule falló: pushSchedule no contestó en ${PUSH_TIMEOUT_MS} ms`);
    expect(registry.health()).toMatchObject({ ok: false, error: `pushSchedule no contestó en ${PUSH_TIMEOUT_MS} ms` });
    // A newer push starts while the old one still waits, and the old one answers after it.
    void registry.setScheduledNotifications("m", [entry("b", NOW + 2)]);
    expect(ids(pushes[1]!.items)).toEqual(["m:b"]);
    await answer(0);
    // The loop is busy with the newer push; the re-push waits for it.
    expect(pushes).toHaveLength(2);
    await answer(1);
    expect(pushes).toHaveLength(3);
    expect(ids(pushes[2]!.items)).toEqual(["m:b"]);
    await answer(2);
    expect(registry.health()).toEqual({ ok: true });
  });

  it("logs any other refusal with the back end's text and keeps its health", async () => {
    const { registry, lines, answer } = registryWith();
    void registry.setScheduledNotifications("m", [entry("a", NOW + 1)]);
    await answer(0, "boom");
    expect(lines).toContain("error set_scheduled_notifications(1) falló: boom");
    expect(registry.health()).toMatchObject({ ok: false, error: "boom" });
  });

  it("keeps the texts of at most the latest pushed entries", async () => {
    const { registry, answer } = registryWith();
    const many = Array.from({ length: RECENT_TEXTS_MAX + 2 }, (_, i) => entry(`n${i}`, NOW + 1 + i));
    void registry.setScheduledNotifications("m", many);
    await answer(0);
    expect(registry.recentText("m:n0")).toBeUndefined();
    expect(registry.recentText("m:n2")).toBeDefined();
    expect(registry.recentText(`m:n${RECENT_TEXTS_MAX + 1}`)).toBeDefined();
  });

  it("a plugin's entries go under its own id, whatever module name it passes", async () => {
    const { registry, pushes, answer } = registryWith();
    const forPlugin = registry.forPlugin("acme-weather");
    void forPlugin("pomodoro", [entry("rain", NOW + 1)]);
    expect(ids(pushes[0]!.items)).toEqual(["acme-weather:rain"]);
    await answer(0);
    void forPlugin("pomodoro", []);
    expect(pushes[1]!.items).toEqual([]);
    await answer(1);
  });
});
