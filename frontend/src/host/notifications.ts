import { invoke } from "./invoke";

// Desktop notifications. Permission is whether a notification server answers.

export type NotificationPermission = "granted" | "denied";

export interface NotificationOptions {
  title: string;
  body?: string;
  // An icon name of the desktop's theme or a file path.
  icon?: string;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function requestPermission(): Promise<NotificationPermission> {
  return invoke<NotificationPermission>("plugin:notification|request_permission");
}

// A text is the title alone. Answers the desktop's id of the notification.
export function sendNotification(options: NotificationOptions | string): Promise<number> {
  const { title, body, icon } = typeof options === "string" ? { title: options, body: undefined, icon: undefined } : options;
  const args: Record<string, string> = { title };
  if (body !== undefined) args.body = body;
  if (icon !== undefined) args.icon = icon;
  return invoke<number>("plugin:notification|notify", args);
}

export function cancelNotification(id: number): Promise<void> {
  return invoke<null>("plugin:notification|cancel", { id }).then(() => undefined);
}
