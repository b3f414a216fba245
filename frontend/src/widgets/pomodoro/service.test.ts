import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock, type Clock } from "../../lib/clock";

// Stores in memory, the host's events by hand and a clock the test moves.
const { stores, events } = vi.hoisted(() => ({
  stores: new Map<string, { value: object; listeners: Set<(value: object) => void>; writes: number }>(),
  events: new Map<string, (event: { payload: unknown }) => void>(),
}));

vi.mock("../../store", () => ({
  createStore: (name: string, defaults: object) => {
    const entry = { value: structuredClone(defaults), listeners: new Set<(value: object) => void>(), writes: 0 };
    stores.set(name, entry);
    const write = (value: object) => {
      entry.value = value;
      entry.writes += 1;
      for (const listener of [...entry.listeners]) listener(value);
      return Promise.resolve();
    };
    return {
      name,
      get: () => entry.value,
      load: () => Promise.resolve(entry.value),
      ready: () => true,
      set: (patch: object) => write({ ...entry.value, ...patch }),
      mutate: (change: (value: object) => object) => write(change(entry.value)),
      subscribe: (listener: (value: object) => void) => (entry.listeners.add(listener), () => entry.listeners.delete(listener)),
      use: () => entry.value,
    };
  },
}));
vi.mock("../../host", () => ({
  listen: (event: string, handler: (event: { payload: unknown }) => void) => {
    events.set(event, handler);
    return Promise.resolve(() => events.delete(event));
  },
}));
vi.mock("../../i18n", () => ({
  currentTranslator: () => ({ t: (key: string) => ({ "pomodoro.name": "Pomodoro", "pomodoro.notifyBreak": "Time for a break." })[key] ?? key }),
}));
vi.mock("../../log", () => ({ errorText: String, moduleLogger: () => ({ info() {}, warn() {}, error() {} }) }));
vi.mock("../../log/safe-unlisten", () => ({ safeUnlisten: () => undefined }));

const { startPomodoro } = await import("./service");
const { provideNotificationSchedule } = await import("./notify");
const { appConfigStore } = await import("../../records");

const MIN = 60_000;

class TestClock implements Clock {
  time = Date.UTC(2026, 4, 12, 9);
  private intervals = new Map<number, () => void>();
  private next = 1;
  now = () => this.time;
  setTimeout = () => 0;
  clearTimeout = () => undefined;
  setInterval = (run: () => void) => (this.intervals.set(this.next, run), this.next++);
  clearInterval = (handle: unknown) => void this.intervals.delete(handle as number);
  fireIntervals = () => [...this.intervals.values()].forEach((run) => run());
  get running() {
    return this.intervals.size;
  }
}

const settle = async () => {
  for (let round = 0; round < 5; round += 1) await Promise.resolve();
};

let clock: TestClock;
let pushed: unknown[][];
const view = () => stores.get("pomodoro.view")!;

beforeEach(() => {
  clock = new TestClock();
  setClock(clock);
  pushed = [];
  provideNotificationSchedule({
    setScheduledNotifications: (_owner, items) => (pushed.push(items), Promise.resolve()),
  });
  appConfigStore();
  const endsAt = clock.time + 25 * MIN;
  view().value = { version: 1, phase: "work", running: true, endsAt, remainingMs: 0, completedWork: 0, sessions: [] };
  view().writes = 0;
});

afterEach(() => setClock(systemClock));

describe("pomodoro service", () => {
  it("advances an ended phase once when the interval and the notification both see it", async () => {
    const stop = startPomodoro();
    await settle();
    expect(clock.running).toBe(1);
    clock.time += 25 * MIN;
    clock.fireIntervals();
    events.get("notification-fired")!({ payload: { id: "pomodoro:phase" } });
    clock.fireIntervals();
    await settle();
    expect(view().writes).toBe(1);
    expect(view().value).toMatchObject({ phase: "short", running: true, completedWork: 1, sessions: [clock.time], endsAt: clock.time + 5 * MIN });
    stop();
    expect(clock.running).toBe(0);
  });

  it("keeps one notification for the phase end and empties it on stop or when notifications are off", async () => {
    const endsAt = (view().value as { endsAt: number }).endsAt;
    const stop = startPomodoro();
    await settle();
    expect(pushed.at(-1)).toEqual([{ id: "phase", atMs: endsAt, title: "Pomodoro", body: "Time for a break." }]);
    await appConfigStore().set({ notificationsMutedModules: ["pomodoro"] });
    expect(pushed.at(-1)).toEqual([]);
    await appConfigStore().set({ notificationsMutedModules: [] });
    expect(pushed.at(-1)).toHaveLength(1);
    stop();
    expect(pushed.at(-1)).toEqual([]);
  });

  it("starts no interval while stopped", async () => {
    view().value = { ...view().value, running: false, endsAt: 0 };
    const stop = startPomodoro();
    await settle();
    expect(clock.running).toBe(0);
    expect(pushed.at(-1) ?? []).toEqual([]);
    stop();
  });
});
