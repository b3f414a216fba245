import { invoke } from "../host/invoke";

// The alert windows' answers and the alert settings. Every wrapper passes the
// back end's error text on unchanged.

export interface AlertMenu {
  action: string;
  options: string[];
}

// One live alert as the back end writes it.
export interface AlertItem {
  id: string;
  source: string;
  title: string;
  body: string;
  note: string;
  sticky: boolean;
  blocking: boolean;
  omega: boolean;
  omega_hold_s: number;
  auto_ms: number;
  at_ms: number;
  actions: string[];
  menus: AlertMenu[];
  round: number;
  level: string;
  sound: string;
  notify_fallback: string | null;
  away: boolean;
  due_ms: number | null;
  group: string;
}

// What a user picked in an alert window ("alert-action").
export interface AlertActionPayload {
  id: string;
  source: string;
  action: string;
  label: string;
  round: number;
  level: string;
  sound: string;
}

export interface AlertPreview {
  body: string;
  note: string;
  sticky: boolean;
  blocking: boolean;
  omega: boolean;
  actions: string[];
  menus: AlertMenu[];
}

function send(command: string, args: Record<string, unknown>): Promise<void> {
  return invoke<null>(command, args).then(() => undefined);
}

// The live alerts, oldest first.
export function alertList(): Promise<AlertItem[]> {
  return invoke<AlertItem[]>("alert_list", {});
}

export function alertDismiss(id: string, reason: string): Promise<void> {
  return send("alert_dismiss", { id, reason });
}

// Answers the alert with one of its actions or one option of its menus.
export function alertAction(id: string, action: string): Promise<void> {
  return send("alert_action", { id, action });
}

// The option count of the drop-down open in the calling alert window, 0 when none.
export function alertMenu(items: number): Promise<void> {
  return send("alert_menu", { items });
}

export function alertPreview(preview: AlertPreview): Promise<void> {
  return send("alert_preview", { ...preview });
}

export function dismissAlarm(id: string): Promise<void> {
  return send("dismiss_alarm", { id });
}

export function setAlertsOnAllScreens(on: boolean): Promise<void> {
  return send("set_alerts_on_all_screens", { on });
}
