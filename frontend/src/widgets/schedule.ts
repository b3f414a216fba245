import { setAlarms, type RefusedAlarm, type ScheduledAlarm } from "../commands/alarms";
import { emit, listen } from "../host/events";
import { currentLabel } from "../host/location";
import { errorText, moduleLogger } from "../log";

// The alarm schedule hub: every widget that wants the back end to ring hands
// its complete list of entries here, and the popover window merges all
// owners' lists and replaces the back end's agenda with the result. Every
// window mirrors whether the last push was taken (the schedule health).

export interface ScheduleEntry {
  id: string;
  atMs: number;
  label: string;
  sound: string;
  loud: boolean;
  notify: boolean;
  title?: string;
  pre?: boolean;
  blocking?: boolean;
  omega?: boolean;
  note?: string;
  actions?: unknown[];
  menus?: unknown[];
  round?: number;
  level?: string;
  autoDismiss?: boolean;
  hour?: number;
  minute?: number;
  rev?: string;
  group?: string;
}

export type TaggedEntry = ScheduleEntry & { source: string };

// An entry the back end refused, with its owner and the reason.
export interface RefusedEntry {
  source: string;
  id: string;
  error: string;
}

// A failed push has an error; a push the back end took in part also names
// the entries it refused (the others ring).
export type ScheduleHealth = { ok: true } | { ok: false; error: string; since: number; refused?: RefusedEntry[] };

export const LATE_GRACE_MS = 120_000;
export const DELIVERED_MAX_AGE_MS = 3_600_000;
export const DELIVERED_MAX = 2_000;
export const RETRY_DELAY_MS = 5_000;

export const SCHEDULE_HEALTH_EVENT = "schedule-health";
export const SCHEDULE_REQUEST_EVENT = "schedule-request";

export interface SchedulePlan {
  items: TaggedEntry[];
  late: TaggedEntry[];
  lost: TaggedEntry[];
}

const byMoment = (a: TaggedEntry, b: TaggedEntry) => a.atMs - b.atMs;

export type Due = "ahead" | "delivered" | "late" | "lost";

// Where one entry of a push stands: still ahead, already with the back end,
// due but within the grace (sent late) or too late to send.
export function dueState(entry: { id: string; atMs: number }, now: number, delivered: ReadonlyMap<string, number>, grace: number): Due {
  if (entry.atMs > now) return "ahead";
  if (delivered.get(entry.id) === entry.atMs) return "delivered";
  return now - entry.atMs <= grace ? "late" : "lost";
}

// Owners in the order they were added; each entry tagged with its owner.
export function planAlarmPush(owners: ReadonlyMap<string, readonly ScheduleEntry[]>, delivered: ReadonlyMap<string, number>, now: number): SchedulePlan {
  const items: TaggedEntry[] = [];
  const late: TaggedEntry[] = [];
  const lost: TaggedEntry[] = [];
  for (const [owner, entries] of owners) {
    for (const entry of entries) {
      const tagged = { ...entry, source: owner };
      const due = dueState(entry, now, delivered, LATE_GRACE_MS);
      if (due === "ahead" || due === "late") items.push(tagged);
      if (due === "late") late.push(tagged);
      if (due === "lost") lost.push(tagged);
    }
  }
  // Array.prototype.sort is stable: equal moments keep the owners' order.
  return { items: items.sort(byMoment), late: late.sort(byMoment), lost: lost.sort(byMoment) };
}

export function toScheduledAlarm(entry: TaggedEntry): ScheduledAlarm {
  return {
    id: entry.id,
    at_ms: entry.atMs,
    label: entry.label,
    sound: entry.sound,
    loud: entry.loud,
    notify: entry.notify,
    source: entry.source === "" ? "alarms" : entry.source,
    title: entry.title ?? "",
    pre: entry.pre ?? false,
    blocking: entry.blocking ?? false,
    omega: entry.omega ?? false,
    note: entry.note ?? "",
    actions: entry.actions ?? [],
    menus: entry.menus ?? [],
    round: entry.round ?? 0,
    level: entry.level ?? "",
    auto_dismiss: entry.autoDismiss ?? false,
    hour: entry.hour ?? 0,
    minute: entry.minute ?? 0,
    rev: entry.rev ?? "",
    group: entry.group ?? "",
  };
}

// After a successful push: record what went out, then forget what is long
// past and, beyond the cap, the oldest ids. An id an owner still lists with
// the moment the back end took is kept either way.
export function updateDelivered(
  delivered: Map<string, number>,
  pushed: readonly TaggedEntry[],
  owners: ReadonlyMap<string, readonly ScheduleEntry[]>,
  now: number,
): void {
  for (const entry of pushed) delivered.set(entry.id, entry.atMs);
  const listed = new Map<string, number>();
  for (const entries of owners.values()) for (const entry of entries) listed.set(entry.id, entry.atMs);
  pruneDelivered(delivered, now, (id) => listed.has(id) && listed.get(id) === delivered.get(id));
}

// Forgets unprotected ids more than an hour past, then, while the map is over
// its cap, unprotected ids in the order they were first added.
export function pruneDelivered(delivered: Map<string, number>, now: number, protectedId: (id: string) => boolean): void {
  for (const [id, atMs] of [...delivered]) {
    if (!protectedId(id) && atMs < now - DELIVERED_MAX_AGE_MS) delivered.delete(id);
  }
  for (const id of [...delivered.keys()]) {
    if (delivered.size <= DELIVERED_MAX) break;
    if (!protectedId(id)) delivered.delete(id);
  }
}

// A new value replaces the current one unless both are ok, or both failed
// with the same text (a repeated failure keeps its first moment).
export function healthChanges(current: ScheduleHealth, next: ScheduleHealth): boolean {
  if (current.ok && next.ok) return false;
  if (!current.ok && !next.ok) return current.error !== next.error;
  return true;
}

export interface HubLog {
  info(message: string): void;
  warn(message: string): void;
  error(message: string): void;
}

export interface HubDeps {
  // The popover window acts; every other window mirrors.
  acting(): boolean;
  now(): number;
  // Answers the items the back end refused.
  setAlarms(items: ScheduledAlarm[]): Promise<RefusedAlarm[]>;
  emit(event: string, payload: unknown): Promise<void>;
  log: HubLog;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export class AlarmScheduleHub {
  private readonly owners = new Map<string, ScheduleEntry[]>();
  private readonly delivered = new Map<string, number>();
  private generation = 0;
  private retryTimer: unknown = null;
  private retried = false;
  private current: ScheduleHealth = { ok: true };
  private readonly listeners = new Set<(health: ScheduleHealth) => void>();
  private merged: ScheduledAlarm[] = [];

  constructor(private readonly deps: HubDeps) {}

  // A non-empty list replaces the owner's, an empty one removes the owner
  // (so it comes last when it registers again).
  setOwnerSchedule(owner: string, entries: readonly ScheduleEntry[]): Promise<void> {
    if (entries.length > 0) this.owners.set(owner, [...entries]);
    else this.owners.delete(owner);
    return this.push();
  }

  retry(): Promise<void> {
    if (!this.deps.acting()) {
      this.deps.log.info("reintento pedido desde una ventana que no es main — se lo mando a main");
      return this.deps
        .emit(SCHEDULE_REQUEST_EVENT, { what: "retry" })
        .catch((error: unknown) => this.deps.log.warn(`no se pudo pedirle a main el reintento del schedule: ${errorText(error)}`));
    }
    this.cancelRetry();
    this.retried = false;
    return this.push();
  }

  health(): ScheduleHealth {
    return this.current;
  }

  onHealth(listener: (health: ScheduleHealth) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // The agenda last handed to the back end.
  agenda(): ScheduledAlarm[] {
    return this.merged;
  }

  // Another window's request, in the popover window.
  answerRequest(payload: unknown): Promise<void> {
    if (isRecord(payload) && payload.what === "retry") {
      this.deps.log.info("reintento pedido desde otra ventana");
      return this.retry();
    }
    return this.announce(this.current);
  }

  // A health record the popover window announced, in another window.
  adopt(payload: unknown): void {
    if (!isRecord(payload) || typeof payload.ok !== "boolean") return;
    if (payload.ok) return this.setHealth({ ok: true });
    const next: ScheduleHealth = {
      ok: false,
      error: typeof payload.error === "string" ? payload.error : "",
      since: typeof payload.since === "number" ? payload.since : 0,
    };
    const refused = Array.isArray(payload.refused) ? payload.refused.filter(isRefusedEntry) : [];
    if (refused.length > 0) next.refused = refused;
    this.setHealth(next);
  }

  private async push(): Promise<void> {
    if (!this.deps.acting()) {
      this.deps.log.info("no soy `main`: el registro por dueño vive allá, así que no empujo el schedule");
      return;
    }
    const now = this.deps.now();
    const plan = planAlarmPush(this.owners, this.delivered, now);
    if (plan.late.length > 0) {
      const named = plan.late.map((entry) => `${entry.source}/${entry.id} (${Math.round((now - entry.atMs) / 1000)}s)`);
      this.deps.log.warn(`${plan.late.length} alarma(s) atrasada(s), suenan tarde: ${named.join(", ")}`);
    }
    if (plan.lost.length > 0) {
      const named = plan.lost.map((entry) => `${entry.source}/${entry.id}`);
      this.deps.log.error(`${plan.lost.length} alarma(s) perdida(s), más de ${LATE_GRACE_MS / 1000} s tarde, no van a sonar: ${named.join(", ")}`);
    }
    const generation = ++this.generation;
    const items = plan.items.map(toScheduledAlarm);
    this.merged = items;
    let refusals: RefusedAlarm[];
    try {
      refusals = await this.deps.setAlarms(items);
    } catch (error) {
      this.failed(generation, items.length, error);
      return;
    }
    const refusedAt = new Set(refusals.map((refusal) => refusal.index));
    updateDelivered(
      this.delivered,
      plan.items.filter((_, index) => !refusedAt.has(index)),
      this.owners,
      now,
    );
    if (generation !== this.generation) return;
    this.cancelRetry();
    this.retried = false;
    if (refusals.length === 0) return this.setHealth({ ok: true });
    // The rest was taken: the same list would be refused again, so there is no automatic retry.
    const refused = refusals.map((refusal): RefusedEntry => {
      const pushed = plan.items[refusal.index];
      return { source: pushed?.source ?? "?", id: pushed?.id ?? refusal.id, error: refusal.error };
    });
    const text = refused.map((entry) => `${entry.source}/${entry.id}: ${entry.error}`).join("; ");
    this.deps.log.error(`set_alarms(${items.length}) rechazó ${refused.length} alarma(s), que NO van a sonar: ${text}`);
    this.setHealth({ ok: false, error: text, since: this.deps.now(), refused });
  }

  private failed(generation: number, count: number, error: unknown): void {
    const text = errorText(error);
    if (generation !== this.generation) {
      this.deps.log.info(`set_alarms(${count}) rechazó TARDE: ${text} — es un push viejo, ya lo pisó uno posterior (la salud la decide ése, no éste)`);
      return;
    }
    this.deps.log.error(`set_alarms(${count}) falló: ${text} — las alarmas pueden NO sonar`);
    this.setHealth({ ok: false, error: text, since: this.deps.now() });
    if (this.retryTimer === null && !this.retried) {
      this.retried = true;
      this.retryTimer = this.deps.setTimer(() => {
        this.retryTimer = null;
        void this.push();
      }, RETRY_DELAY_MS);
    }
  }

  private cancelRetry(): void {
    if (this.retryTimer === null) return;
    this.deps.clearTimer(this.retryTimer);
    this.retryTimer = null;
  }

  private setHealth(next: ScheduleHealth): void {
    if (!healthChanges(this.current, next)) return;
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
    if (this.deps.acting()) void this.announce(next);
  }

  private announce(health: ScheduleHealth): Promise<void> {
    return this.deps
      .emit(SCHEDULE_HEALTH_EVENT, health)
      .catch((error: unknown) => this.deps.log.warn(`no se pudo anunciar la salud del schedule a las otras ventanas: ${errorText(error)}`));
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isRefusedEntry(value: unknown): value is RefusedEntry {
  return isRecord(value) && typeof value.source === "string" && typeof value.id === "string" && typeof value.error === "string";
}

// The entries of one owner that the last push had refused.
export function refusedEntries(health: ScheduleHealth, owner: string): RefusedEntry[] {
  return health.ok ? [] : (health.refused ?? []).filter((entry) => entry.source === owner);
}

// A window acts when it is the popover ("main") or has no label.
function isActingWindow(): boolean {
  const label = currentLabel();
  return label === "" || label === "main";
}

const scheduleLog = moduleLogger("alarm-schedule");

export const alarmSchedule = new AlarmScheduleHub({
  acting: isActingWindow,
  now: () => Date.now(),
  setAlarms,
  emit,
  log: scheduleLog,
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
});

export const setOwnerSchedule = (owner: string, entries: readonly ScheduleEntry[]): Promise<void> => alarmSchedule.setOwnerSchedule(owner, entries);
export const retrySchedule = (): Promise<void> => alarmSchedule.retry();
export const setAlarmSchedule = setOwnerSchedule;
export const retryAlarmSchedule = retrySchedule;
export const scheduleHealth = (): ScheduleHealth => alarmSchedule.health();
export const onScheduleHealth = (listener: (health: ScheduleHealth) => void): (() => void) => alarmSchedule.onHealth(listener);

// The popover window answers the other windows' requests.
export function serveScheduleHealth(): Promise<() => void> {
  return listen<unknown>(SCHEDULE_REQUEST_EVENT, (event) => void alarmSchedule.answerRequest(event.payload));
}

// Every other window mirrors the popover's health and asks for it once.
export async function followScheduleHealth(): Promise<() => void> {
  const unlisten = await listen<unknown>(SCHEDULE_HEALTH_EVENT, (event) => alarmSchedule.adopt(event.payload));
  await emit(SCHEDULE_REQUEST_EVENT, { what: "state" }).catch((error: unknown) =>
    scheduleLog.warn(`no se pudo pedir la salud del schedule a main: ${errorText(error)}`),
  );
  return unlisten;
}
