import { postNotification, setUnreadNotifications } from "../commands/notifications";
import { isPermissionGranted, listen, type UnlistenFn } from "../host";
import { errorText, moduleLogger } from "../log";
import {
  appConfigStore,
  configMutedModules,
  configNotifications,
  notificationHistoryStore,
  type AlertRung,
  type Notice,
  type NoticeRecord,
  type NoticeVia,
  type NotificationHistory,
  type SuppressedReason,
} from "../records";
import type { StoreHandle } from "../store";
import { moduleAllowed, notificationSchedule } from "./notify-schedule";
import type { HubLog } from "./schedule";

// The notification centre's history ("notif.history"): every notice the
// back end reports ("notif-delivered"), every scheduled notification it
// fired ("notification-fired") and the front end's own notifications. The
// count of unread rows goes to the back end, which rings the tray's bell.

export type { AlertRung, Notice, NoticeRecord, NoticeVia, NotificationHistory, SuppressedReason } from "../records/notif-history";

export const DUPLICATE_WINDOW_MS = 5_000;
// The reasons of "alert-gone" that mean the user saw the alert.
export const SEEN_REASONS: readonly string[] = ["click", "ok", "enter", "todas", "done", "action", "dismiss"];

const VIAS: readonly string[] = ["os", "alert", "suppressed"];
const REASONS: readonly string[] = ["muted", "denied", "failed"];
const RUNGS: readonly string[] = ["soft", "insist", "blocking", "omega"];

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// A "notif-delivered" payload as the history keeps it, or null when it is dropped.
export function readDelivered(payload: unknown, now: number): Notice | null {
  if (typeof payload !== "object" || payload === null) return null;
  const raw = payload as Record<string, unknown>;
  const source = text(raw.source).trim();
  const via = raw.via;
  if (source === "" || typeof via !== "string" || !VIAS.includes(via)) return null;
  const notice: Notice = { source, title: text(raw.title), body: text(raw.body), via: via as NoticeVia, at_ms: finite(raw.at_ms) ? raw.at_ms : now };
  if (via === "suppressed" && typeof raw.reason === "string" && REASONS.includes(raw.reason)) notice.reason = raw.reason as SuppressedReason;
  if (via === "alert" && typeof raw.rung === "string" && RUNGS.includes(raw.rung)) notice.rung = raw.rung as AlertRung;
  if (raw.missed === true) notice.missed = true;
  if (finite(raw.due_ms)) notice.due_ms = raw.due_ms;
  if (typeof raw.eid === "string" && raw.eid !== "") notice.eid = raw.eid;
  return notice;
}

// A "notification-fired" payload: the source is the id up to its first
// colon, the texts those the schedule pushed. Null for an id without a colon.
export function readFired(payload: unknown, texts: (id: string) => { title: string; body: string } | undefined, now: number): Notice | null {
  if (typeof payload !== "object" || payload === null) return null;
  const raw = payload as Record<string, unknown>;
  const id = text(raw.id);
  const colon = id.indexOf(":");
  if (colon < 0) return null;
  const source = id.slice(0, colon).trim();
  if (source === "") return null;
  const known = texts(id);
  const notice: Notice = { source, title: known?.title ?? "", body: known?.body ?? "", via: "os", at_ms: now };
  if (raw.ok === false) {
    notice.via = "suppressed";
    notice.reason = "failed";
  }
  return notice;
}

export const noticeKey = (notice: Notice): string =>
  notice.eid !== undefined ? `${notice.source}:${notice.eid}` : JSON.stringify([notice.source, notice.title, notice.body]);

// Suppressed notices and soft alerts the user was there for need no attention.
export const isUnreadKind = (notice: Notice): boolean =>
  notice.via !== "suppressed" && !(notice.via === "alert" && notice.rung === "soft" && notice.missed !== true);

export const unreadCount = (records: readonly NoticeRecord[]): number => records.reduce((count, record) => count + (record.read ? 0 : 1), 0);

// The records with the notice appended, or the same array when a record of
// the same identity lies within the duplicate window.
export function recordNotice(records: readonly NoticeRecord[], notice: Notice): readonly NoticeRecord[] {
  const key = noticeKey(notice);
  if (records.some((record) => record.key === key && Math.abs(record.at_ms - notice.at_ms) < DUPLICATE_WINDOW_MS)) return records;
  return [...records, { ...notice, key, read: !isUnreadKind(notice) }];
}

// The history keeps its newest records; the main window's boot trims the
// older ones.
export const HISTORY_MAX_RECORDS = 500;

export function trimRecords(records: readonly NoticeRecord[], max = HISTORY_MAX_RECORDS): readonly NoticeRecord[] {
  return records.length <= max ? records : records.slice(records.length - max);
}

// Marks the unread alert rows of that alert id as read; the same array when none was unread.
export function markAlertRead(records: readonly NoticeRecord[], alertId: string): readonly NoticeRecord[] {
  if (!records.some((record) => !record.read && record.via === "alert" && record.eid === alertId)) return records;
  return records.map((record) => (!record.read && record.via === "alert" && record.eid === alertId ? { ...record, read: true } : record));
}

// Marks the unread rows that `which` picks (every one without it) as read;
// the same array when none was unread.
export function markRead(records: readonly NoticeRecord[], which: (record: NoticeRecord) => boolean = () => true): readonly NoticeRecord[] {
  if (!records.some((record) => !record.read && which(record))) return records;
  return records.map((record) => (!record.read && which(record) ? { ...record, read: true } : record));
}

// Rows of older files without the keys of this version are kept as they
// are; only arrays are read.
const recordsOf = (value: NotificationHistory): NoticeRecord[] => (Array.isArray(value.records) ? value.records : []);

export interface HistoryDeps {
  store: Pick<StoreHandle<NotificationHistory>, "load" | "get" | "mutate" | "subscribe">;
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
  sendUnread(count: number): Promise<void>;
  scheduledText(id: string): { title: string; body: string } | undefined;
  now(): number;
  log: HubLog;
}

// The main window's recorder. The back end starts at 0 unread, so the first
// count is sent as soon as it differs.
export class NotificationHistoryRecorder {
  private sentCount = 0;
  private sending: Promise<void> = Promise.resolve();
  private readonly unlisteners: Promise<UnlistenFn>[] = [];
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly deps: HistoryDeps) {}

  async start(): Promise<void> {
    const { deps } = this;
    await deps.store.load();
    this.unsubscribe = deps.store.subscribe((value) => this.countChanged(unreadCount(recordsOf(value))));
    this.countChanged(unreadCount(recordsOf(deps.store.get())));
    const on = (event: string, handler: (payload: unknown) => void) => {
      const unlisten = deps.listen(event, handler);
      unlisten.catch((error: unknown) => deps.log.warn(`no se pudo escuchar ${event}: ${errorText(error)}`));
      this.unlisteners.push(unlisten);
    };
    on("notif-delivered", (payload) => this.record(readDelivered(payload, deps.now())));
    on("notification-fired", (payload) => this.record(readFired(payload, deps.scheduledText, deps.now())));
    on("alert-gone", (payload) => {
      const { id, reason } = (payload ?? {}) as { id?: unknown; reason?: unknown };
      if (typeof id !== "string" || typeof reason !== "string" || !SEEN_REASONS.includes(reason)) return;
      this.change((records) => markAlertRead(records, id));
    });
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    for (const unlisten of this.unlisteners.splice(0)) void unlisten.then((off) => off()).catch(() => undefined);
  }

  // Settles once the notice is in the store (or was dropped).
  record(notice: Notice | null): Promise<void> {
    if (notice === null) return Promise.resolve();
    return this.change((records) => recordNotice(records, notice));
  }

  private change(edit: (records: readonly NoticeRecord[]) => readonly NoticeRecord[]): Promise<void> {
    return this.deps.store
      .mutate((current) => {
        const records = recordsOf(current);
        const next = edit(records);
        return next === records ? current : { ...current, records: [...next] };
      })
      .catch((error: unknown) => this.deps.log.warn(`historial de notificaciones: ${errorText(error)}`));
  }

  // Drops the oldest records beyond the history's size.
  async trim(): Promise<void> {
    await this.deps.store.load();
    await this.change((records) => trimRecords(records));
  }

  // The notification centre acknowledges what it shows. The count goes to
  // the back end again even when it did not change: an alarm that rang while
  // the user was away lit the bell on its own, and only a count clears it.
  async acknowledge(which?: (record: NoticeRecord) => boolean): Promise<void> {
    await this.deps.store.load();
    await this.change((records) => markRead(records, which));
    this.countChanged(unreadCount(recordsOf(this.deps.store.get())), true);
    await this.sending;
  }

  // One set_unread_notifications at a time, the latest count last.
  private countChanged(count: number, again = false): void {
    if (count === this.sentCount && !again) return;
    this.sentCount = count;
    this.sending = this.sending.then(() =>
      this.deps.sendUnread(count).catch((error: unknown) => this.deps.log.warn(`set_unread_notifications(${count}) falló: ${errorText(error)}`)),
    );
  }
}

const log = moduleLogger("notif-center");

export const notificationHistory = new NotificationHistoryRecorder({
  store: {
    load: () => notificationHistoryStore().load(),
    get: () => notificationHistoryStore().get(),
    mutate: (change) => notificationHistoryStore().mutate(change),
    subscribe: (listener) => notificationHistoryStore().subscribe(listener),
  },
  listen: (event, handler) => listen<unknown>(event, (message) => handler(message.payload)),
  sendUnread: setUnreadNotifications,
  scheduledText: (id) => notificationSchedule.recentText(id),
  now: () => Date.now(),
  log,
});

export interface NotifyDeps {
  allowed(source: string): boolean;
  permitted(): Promise<boolean>;
  post(title: string, body: string): Promise<void>;
  record(notice: Notice): Promise<void>;
  now(): number;
}

// Shows a notification of the front end's own and records what became of it.
export async function notifyWith(deps: NotifyDeps, source: string, title: string, body: string): Promise<NoticeVia> {
  const notice: Notice = { source, title, body, via: "os", at_ms: deps.now() };
  if (!deps.allowed(source)) Object.assign(notice, { via: "suppressed", reason: "muted" });
  else if (!(await deps.permitted().catch(() => false))) Object.assign(notice, { via: "suppressed", reason: "denied" });
  else {
    try {
      await deps.post(title, body);
    } catch {
      Object.assign(notice, { via: "suppressed", reason: "failed" });
    }
  }
  await deps.record(notice);
  return notice.via;
}

const liveNotifyDeps: NotifyDeps = {
  allowed: (module) => {
    const config = appConfigStore().get();
    return moduleAllowed({ enabled: configNotifications(config), muted: configMutedModules(config) }, module);
  },
  permitted: () => isPermissionGranted(),
  post: (title, body) => postNotification(title, body),
  record: (notice) => notificationHistory.record(notice),
  now: () => Date.now(),
};

export const notify = (source: string, title: string, body: string): Promise<NoticeVia> => notifyWith(liveNotifyDeps, source, title, body);

// A source's test notification: posted even while the source is muted, and
// kept in the history as that source's.
export const notifyTestOf = (source: string, title: string, body: string): Promise<NoticeVia> =>
  notifyWith({ ...liveNotifyDeps, allowed: () => true }, source, title, body);
