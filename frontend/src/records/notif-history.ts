import { createStore, type StoreHandle } from "../store";

// The notification centre's log ("notif.history"): one record per notice the
// back end or the front end produced. Its recorder belongs to the alerts
// front end; the alarms panel reads, acknowledges and clears its own rows.

export interface NotifRecord {
  id: string;
  source: string;
  title: string;
  body: string;
  via: "os" | "alert" | "suppressed";
  reason?: "muted" | "denied" | "failed";
  rung?: "soft" | "insist" | "blocking" | "omega";
  missed?: true;
  dueMs?: number;
  eid?: string;
  atMs: number;
  read: boolean;
}

export interface NotificationHistory {
  version: number;
  records: NotifRecord[];
  alarmsMigrated?: boolean;
}

let history: StoreHandle<NotificationHistory> | null = null;

export function notificationHistoryStore(): StoreHandle<NotificationHistory> {
  history ??= createStore<NotificationHistory>("notif.history", { version: 2, records: [] });
  return history;
}
