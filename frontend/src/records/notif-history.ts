import { createStore, type StoreHandle } from "../store";

// The notification centre's history ("notif.history"): one record per notice
// the back end reported, a scheduled notification fired or the front end
// produced. Its recorder is widgets/notif-history.ts; the alarms panel reads,
// acknowledges and clears its own rows.

export type NoticeVia = "os" | "alert" | "suppressed";
export type SuppressedReason = "muted" | "denied" | "failed";
export type AlertRung = "soft" | "insist" | "blocking" | "omega";

// One notice as recorded; optional keys are left out when they do not apply.
export interface Notice {
  source: string;
  title: string;
  body: string;
  via: NoticeVia;
  reason?: SuppressedReason;
  rung?: AlertRung;
  missed?: true;
  due_ms?: number;
  eid?: string;
  at_ms: number;
}

export interface NoticeRecord extends Notice {
  // The identity the 5-second duplicate rule compares.
  key: string;
  read: boolean;
}

export interface NotificationHistory {
  version: number;
  records: NoticeRecord[];
  // The alarms widget's older firing history was merged in.
  alarmsMigrated?: boolean;
}

let history: StoreHandle<NotificationHistory> | null = null;

export function notificationHistoryStore(): StoreHandle<NotificationHistory> {
  history ??= createStore<NotificationHistory>("notif.history", { version: 2, records: [] });
  return history;
}
