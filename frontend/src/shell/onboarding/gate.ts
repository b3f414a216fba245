// The terms version the first start asks to accept, and whether the gate
// shows the onboarding; apart from the rest of its rules, which load with its view.

export const TERMS_VERSION = "1.5";
export const TERMS_DATE = "2026-08-16";

export type Trigger = "first-run" | "terms-update" | "reopen";

export interface LegalRecord {
  version?: number;
  acceptedVersion?: string;
  acceptedAt?: string;
  acceptedLocale?: string;
}

// Null: the panel shows.
export function triggerOf(legal: LegalRecord, reopenAsked: boolean): Trigger | null {
  const accepted = typeof legal.acceptedVersion === "string" && legal.acceptedVersion !== "" ? legal.acceptedVersion : null;
  if (accepted === null) return "first-run";
  if (accepted !== TERMS_VERSION) return "terms-update";
  return reopenAsked ? "reopen" : null;
}
