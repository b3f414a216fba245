import { invoke } from "../host/invoke";

// The back end's desktop notifications and the tray's unread bell. The
// schedule's wrapper lives with the agenda's (alarms.ts). Every wrapper
// passes the back end's error text on unchanged.

// Shows one desktop notification now; rejects with the desktop's refusal.
export function postNotification(title: string, body: string): Promise<void> {
  return invoke<null>("post_notification", { title, body }).then(() => undefined);
}

// Starts the desktop's notification settings.
export function openNotificationSettings(): Promise<void> {
  return invoke<null>("open_notification_settings").then(() => undefined);
}

// The notification centre's unread count; the tray shows its bell while it is not 0.
export function setUnreadNotifications(count: number): Promise<void> {
  return invoke<null>("set_unread_notifications", { count }).then(() => undefined);
}
