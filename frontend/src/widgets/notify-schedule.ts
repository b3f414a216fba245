import { setScheduledNotifications as sendScheduledNotifications, type ScheduledNotif } from "../commands/alarms";
import { errorText, moduleLogger } from "../log";
import { appConfigStore, configMutedModules, configNotifications } from "../records";
import { dueState, pruneDelivered, type HubLog, type ScheduleHealth } from "./schedule";

// The notification schedule: every widget or plugin that wants an
// operating-system notification at a given moment hands its complete list
// here; the lists of all modules are merged and replace the back end's
// schedule whole.

export interface NotifEntry {
  id: string;
  atMs: number;
  title: string;
  body: string;
}

export interface NotifPlan {
  items: NotifEntry[];
  late: NotifEntry[];
  lost: NotifEntry[];
  invalid: NotifEntry[];
}

export interface NotifSettings {
  enabled: boolean;
  muted: readonly string[];
}

export const NOTIF_LATE_GRACE_MS = 120_000;
export const PUSH_TIMEOUT_MS = 15_000;
export const RECENT_TEXTS_MAX = 256;

export const scheduledId = (module: string, id: string): string => `${module}:${id}`;

// The floating countdown shares the countdown widget's mute switch.
const muteName = (module: string) => (module === "countdown-float" ? "countdown" : module);

export const moduleAllowed = (settings: NotifSettings, module: string): boolean => settings.enabled && !settings.muted.includes(muteName(module));

export const settingsSignature = (settings: NotifSettings): string => `${settings.enabled}|${[...settings.muted].sort().join(",")}`;

// Allowed modules' entries under their scheduled ids, by moment (stable).
export function mergeSchedules(owners: ReadonlyMap<string, readonly NotifEntry[]>, allowed: (module: string) => boolean): NotifEntry[] {
  const merged: NotifEntry[] = [];
  for (const [module, entries] of owners) {
    if (!allowed(module)) continue;
    for (const entry of entries) merged.push({ ...entry, id: scheduledId(module, entry.id) });
  }
  return merged.sort((a, b) => a.atMs - b.atMs);
}

const validMoment = (atMs: unknown): atMs is number => typeof atMs === "number" && Number.isSafeInteger(atMs) && atMs >= 0;

export function planNotificationPush(list: readonly NotifEntry[], now: number, sent: ReadonlyMap<string, number>, grace: number): NotifPlan {
  const plan: NotifPlan = { items: [], late: [], lost: [], invalid: [] };
  for (const entry of list) {
    if (!validMoment(entry.atMs)) {
      plan.invalid.push(entry);
      continue;
    }
    const due = dueState(entry, now, sent, grace);
    if (due === "ahead" || due === "late") plan.items.push(entry);
    if (due === "late") plan.late.push(entry);
    if (due === "lost") plan.lost.push(entry);
  }
  return plan;
}

const toScheduledNotif = (entry: NotifEntry): ScheduledNotif => ({ id: entry.id, at_ms: entry.atMs, title: entry.title, body: entry.body });

export interface NotifDeps {
  now(): number;
  send(items: ScheduledNotif[]): Promise<void>;
  settings(): NotifSettings;
  watchSettings(listener: () => void): () => void;
  log: HubLog;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

class PushTimeout extends Error {}

export class NotificationScheduleRegistry {
  private readonly owners = new Map<string, NotifEntry[]>();
  private readonly sent = new Map<string, number>();
  private readonly recent = new Map<string, { title: string; body: string }>();
  private watching = false;
  private signature = "";
  private running = false;
  private dirty = false;
  private counter = 0;
  private idle: Promise<void> = Promise.resolve();
  private current: ScheduleHealth = { ok: true };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: NotifDeps) {}

  // A non-empty list replaces the module's, an empty one removes it; settles
  // once the push loop has gone idle.
  setScheduledNotifications(module: string, entries: readonly NotifEntry[]): Promise<void> {
    if (entries.length > 0) this.owners.set(module, [...entries]);
    else this.owners.delete(module);
    this.watchSettings();
    return this.request();
  }

  // A plugin's notifications always go under its own id, whatever module name it passes.
  forPlugin(pluginId: string): (module: string, entries: readonly NotifEntry[]) => Promise<void> {
    return (_module, entries) => this.setScheduledNotifications(pluginId, entries);
  }

  notificationsAllowed(module: string): boolean {
    return moduleAllowed(this.deps.settings(), module);
  }

  // Title and body of a recently pushed notification, for "notification-fired".
  recentText(id: string): { title: string; body: string } | undefined {
    return this.recent.get(id);
  }

  health(): ScheduleHealth {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private watchSettings(): void {
    if (this.watching) return;
    this.watching = true;
    this.signature = settingsSignature(this.deps.settings());
    this.deps.watchSettings(() => {
      const next = settingsSignature(this.deps.settings());
      if (next === this.signature) return;
      this.signature = next;
      void this.request();
    });
  }

  private plan(now: number): NotifPlan {
    return planNotificationPush(
      mergeSchedules(this.owners, (module) => this.notificationsAllowed(module)),
      now,
      this.sent,
      NOTIF_LATE_GRACE_MS,
    );
  }

  private request(): Promise<void> {
    this.dirty = true;
    if (!this.running) {
      this.running = true;
      this.idle = this.loop();
    }
    return this.idle;
  }

  private async loop(): Promise<void> {
    try {
      while (this.dirty) {
        this.dirty = false;
        try {
          await this.withinLimit(this.pushOnce());
        } catch (error) {
          this.deps.log.warn(`pushSchedule falló: ${errorText(error)}`);
          if (error instanceof PushTimeout) this.setHealth({ ok: false, error: error.message, since: this.deps.now() });
        }
      }
    } finally {
      this.running = false;
    }
  }

  private withinLimit(push: Promise<void>): Promise<void> {
    let timer: unknown = null;
    const limit = new Promise<never>((_, reject) => {
      timer = this.deps.setTimer(() => reject(new PushTimeout(`pushSchedule no contestó en ${PUSH_TIMEOUT_MS} ms`)), PUSH_TIMEOUT_MS);
    });
    return Promise.race([push, limit]).finally(() => this.deps.clearTimer(timer));
  }

  private async pushOnce(): Promise<void> {
    const number = ++this.counter;
    const now = this.deps.now();
    const plan = this.plan(now);
    const { log } = this.deps;
    if (plan.invalid.length > 0) {
      const named = plan.invalid.map((entry) => `${entry.id}=${String(entry.atMs)}`);
      log.warn(
        `${plan.invalid.length} agendada(s) con atMs inválido (no entero ≥ 0) — fuera del push para no tirar la lista entera (C52-F16): ${named.join(", ")}`,
      );
    }
    if (plan.late.length > 0) log.warn(`${plan.late.length} notificación(es) atrasada(s), salen tarde: ${plan.late.map((e) => e.id).join(", ")}`);
    if (plan.lost.length > 0) {
      log.error(
        `${plan.lost.length} notificación(es) perdida(s), más de ${NOTIF_LATE_GRACE_MS / 1000} s tarde, no se envían: ${plan.lost.map((e) => e.id).join(", ")}`,
      );
    }
    for (const entry of plan.items) this.remember(entry);
    const items = plan.items.map(toScheduledNotif);
    try {
      await this.deps.send(items);
      for (const entry of plan.items) this.sent.set(entry.id, entry.atMs);
      const registered = new Set(mergeSchedules(this.owners, () => true).map((entry) => entry.id));
      pruneDelivered(this.sent, now, (id) => registered.has(id));
      if (number === this.counter) this.setHealth({ ok: true });
    } catch (error) {
      this.failed(number, items.length, error);
    }
    if (number !== this.counter) {
      const again = this.plan(this.deps.now()).items.map(toScheduledNotif);
      if (JSON.stringify(again) !== JSON.stringify(items)) void this.request();
    }
  }

  private failed(number: number, count: number, error: unknown): void {
    this.deps.log.error(`set_scheduled_notifications(${count}) falló: ${errorText(error)}`);
    if (number === this.counter) this.setHealth({ ok: false, error: errorText(error), since: this.deps.now() });
  }

  private remember(entry: NotifEntry): void {
    this.recent.set(entry.id, { title: entry.title, body: entry.body });
    for (const id of this.recent.keys()) {
      if (this.recent.size <= RECENT_TEXTS_MAX) break;
      this.recent.delete(id);
    }
  }

  private setHealth(next: ScheduleHealth): void {
    const same = this.current.ok === next.ok && (next.ok || (!this.current.ok && this.current.error === next.error));
    if (same) return;
    this.current = next;
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

const settingsNow = (): NotifSettings => {
  const config = appConfigStore().get();
  return { enabled: configNotifications(config), muted: configMutedModules(config) };
};

export const notificationSchedule = new NotificationScheduleRegistry({
  now: () => Date.now(),
  send: sendScheduledNotifications,
  settings: settingsNow,
  watchSettings: (listener) => appConfigStore().subscribe(listener),
  log: moduleLogger("notify"),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
});

export const setScheduledNotifications = (module: string, entries: readonly NotifEntry[]): Promise<void> =>
  notificationSchedule.setScheduledNotifications(module, entries);
export const notificationsAllowed = (module: string): boolean => notificationSchedule.notificationsAllowed(module);
