import { invoke } from "../host/invoke";

// Links of the application's scheme and the start at log-in.

// The links that arrived before this page asked, oldest first; later links
// come as "deep-link" events, so subscribe before taking.
export function takePendingDeepLinks(): Promise<string[]> {
  return invoke<string[]>("take_pending_deep_links");
}

// Whether the user turned the application's start at log-in off in the desktop.
export function autostartDisabledByOs(): Promise<boolean> {
  return invoke<boolean>("autostart_disabled_by_os");
}
