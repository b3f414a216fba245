import { invoke } from "./invoke";

// The start at log-in: the desktop's autostart entry, which launches the
// program with "--autostart".

export function autostartIsEnabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}

export function autostartEnable(): Promise<void> {
  return invoke<null>("plugin:autostart|enable").then(() => undefined);
}

export function autostartDisable(): Promise<void> {
  return invoke<null>("plugin:autostart|disable").then(() => undefined);
}
