import { invoke } from "../host/invoke";

// Commands of the back end's native language, health report and telemetry.

export type SystemCheckLevel = "ok" | "warn" | "error" | "na";
export type SystemCheckReason = "ok" | "unsupported" | "none" | "popoverFallback" | "secondaryLost";

export interface SystemCheck {
  id: string;
  level: SystemCheckLevel;
  reason: SystemCheckReason;
  info: string | null;
}

// Keeps the back end's own texts (tray, notifications) in the page's language.
// Fire and forget: the page never waits for it, and a failure changes nothing it shows.
export function setLocale(locale: string): void {
  invoke<null>("set_locale", { locale }).catch(() => undefined);
}

export function systemChecks(deep: boolean): Promise<SystemCheck[]> {
  return invoke<SystemCheck[]>("system_checks", { deep });
}

// Rejects with a text beginning "retryable:" (keep the ping) or "rejected:" (drop it).
export function telemetrySend(payload: unknown): Promise<void> {
  return invoke<null>("telemetry_send", { payload }).then(() => undefined);
}
