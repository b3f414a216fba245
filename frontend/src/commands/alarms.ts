import { invoke } from "../host/invoke";

// The back end's alarm agenda. Every wrapper passes the back end's error text on unchanged.

// One agenda item as the back end reads it; every key is always sent.
export interface ScheduledAlarm {
  id: string;
  at_ms: number;
  label: string;
  sound: string;
  loud: boolean;
  notify: boolean;
  source: string;
  title: string;
  pre: boolean;
  blocking: boolean;
  omega: boolean;
  note: string;
  actions: unknown[];
  menus: unknown[];
  round: number;
  level: string;
  auto_dismiss: boolean;
  hour: number;
  minute: number;
  rev: string;
  group: string;
}

// One item the back end refused; the others of the list were taken.
export interface RefusedAlarm {
  index: number;
  // The item's id, "?" when it has none.
  id: string;
  error: string;
}

// Replaces the whole agenda; answers the items that were refused (none when all were taken).
export function setAlarms(items: ScheduledAlarm[]): Promise<RefusedAlarm[]> {
  return invoke<{ refused?: RefusedAlarm[] } | null>("set_alarms", { items }).then((answer) => answer?.refused ?? []);
}

// Plays a sound once; answers as soon as it starts.
export function previewAlarmSound(sound: string): Promise<void> {
  return invoke<null>("preview_alarm_sound", { sound }).then(() => undefined);
}

// One operating-system notification to deliver at at_ms.
export interface ScheduledNotif {
  id: string;
  at_ms: number;
  title: string;
  body: string;
}

// Replaces the whole list of scheduled notifications.
export function setScheduledNotifications(items: ScheduledNotif[]): Promise<void> {
  return invoke<null>("set_scheduled_notifications", { items }).then(() => undefined);
}
