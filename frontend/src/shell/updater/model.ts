// The update flow's rules as plain functions: versions, the manifest's
// policy, the re-check schedule and what the banner and the controls show.

export type UpdateStatusKind = "unknown" | "checking" | "uptodate" | "available" | "error";

export interface UpdateReason {
  es: string;
  en: string;
}

export interface UpdateStatus {
  status: UpdateStatusKind;
  version: string;
  required: boolean;
  reason: UpdateReason | null;
}

export const INITIAL_STATUS: UpdateStatus = { status: "unknown", version: "", required: false, reason: null };
export const UP_TO_DATE: UpdateStatus = { ...INITIAL_STATUS, status: "uptodate" };

// The back end's re-check delays after the 1st, 2nd and 3rd failure in a row.
export const FAILURE_DELAYS_MS = [30_000, 120_000, 600_000];
export const STALE_ERROR_MS = 60_000;
export const STALE_UPTODATE_MS = 21_600_000;
export const DISMISS_MS = 86_400_000;
export const BUSY_MIN_MS = 800;

export interface UpdatePolicy {
  minSupported: string | null;
  reason: UpdateReason | null;
}

export interface SeenRecord {
  currentVersion: string;
  minSupported: string;
  firstSeenMs: number;
  lastNagMs: number;
}

export function isVersionText(value: unknown): value is string {
  return typeof value === "string" && /^\d+(\.\d+){0,3}([-+].*)?$/s.test(value.trim());
}

export function compareVersions(left: string, right: string): number {
  const pieces = (text: string) => {
    const core = (text.split("+")[0] ?? "").split("-")[0] ?? "";
    return core.split(".").map((piece) => {
      const digits = /^\d+/.exec(piece);
      return digits ? Number(digits[0]) : 0;
    });
  };
  const a = pieces(left);
  const b = pieces(right);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0);
    if (difference !== 0) return difference < 0 ? -1 : 1;
  }
  return 0;
}

export function readUpdatePolicy(raw: unknown): UpdatePolicy {
  const policy = raw !== null && typeof raw === "object" ? (raw as Record<string, unknown>).policy : undefined;
  if (policy === null || typeof policy !== "object") return { minSupported: null, reason: null };
  const fields = policy as Record<string, unknown>;
  const minSupported = isVersionText(fields.minSupported) ? fields.minSupported.trim() : null;
  const reasonField = fields.reason;
  let reason: UpdateReason | null = null;
  if (reasonField !== null && typeof reasonField === "object") {
    const { es, en } = reasonField as Record<string, unknown>;
    if (typeof es === "string" && typeof en === "string" && es.trim() !== "" && en.trim() !== "") reason = { es: es.trim(), en: en.trim() };
  }
  return { minSupported, reason };
}

export function isBelowFloor(policy: UpdatePolicy, currentVersion: string): boolean {
  return policy.minSupported !== null && isVersionText(currentVersion) && compareVersions(currentVersion, policy.minSupported) < 0;
}

export function localizedReason(reason: UpdateReason | null, language: string): string | null {
  if (reason === null) return null;
  return language.startsWith("es") ? reason.es : reason.en;
}

// Whether the failure numbered `failures` moved the schedule to a new delay.
export function newBackoffStep(failures: number): boolean {
  return failures >= 1 && failures <= FAILURE_DELAYS_MS.length + 1;
}

export function isStale(status: UpdateStatusKind, sinceLastMs: number): boolean {
  return (status === "error" && sinceLastMs >= STALE_ERROR_MS) || (status === "uptodate" && sinceLastMs >= STALE_UPTODATE_MS);
}

export function sameStatus(left: UpdateStatus, right: UpdateStatus): boolean {
  return (
    left.status === right.status &&
    left.version === right.version &&
    left.required === right.required &&
    (left.reason?.es ?? null) === (right.reason?.es ?? null)
  );
}

// The seen record after a check: kept while the running version and the floor stay.
export function nextSeenRecord(stored: SeenRecord | null, offered: boolean, currentVersion: string, policy: UpdatePolicy, now: number): SeenRecord | null {
  if (!offered || !isVersionText(currentVersion)) return null;
  const floor = policy.minSupported ?? "";
  if (stored !== null && stored.currentVersion === currentVersion && stored.minSupported === floor) return stored;
  return { currentVersion, minSupported: floor, firstSeenMs: now, lastNagMs: 0 };
}

export function readSeenRecord(value: unknown): SeenRecord | null {
  if (value === null || typeof value !== "object") return null;
  const fields = value as Record<string, unknown>;
  if (typeof fields.currentVersion !== "string") return null;
  const number = (field: unknown) => (typeof field === "number" && Number.isFinite(field) && field >= 0 ? Math.floor(field) : 0);
  return {
    currentVersion: fields.currentVersion,
    minSupported: typeof fields.minSupported === "string" ? fields.minSupported : "",
    firstSeenMs: number(fields.firstSeenMs),
    lastNagMs: number(fields.lastNagMs),
  };
}

export type BannerLocal = "none" | "downloading" | "installing" | "error";
export type BannerDisplay = "idle" | "available" | "required" | "downloading" | "installing" | "error";

export interface Dismissal {
  version: string;
  at: number;
}

export function bannerDisplay(status: UpdateStatus, local: BannerLocal, dismissal: Dismissal | null, now: number): BannerDisplay {
  if (local !== "none") return local;
  if (status.status !== "available") return "idle";
  if (status.required) return "required";
  const dismissed = dismissal !== null && dismissal.version === status.version && now - dismissal.at < DISMISS_MS;
  return dismissed ? "idle" : "available";
}

export type ControlsLocal = "no" | "yes" | "failed";
export type ControlsDisplay = "idle" | "checking" | "uptodate" | "available" | "required" | "installing" | "error";

export function controlsDisplay(status: UpdateStatus, local: ControlsLocal, busy: boolean): ControlsDisplay {
  if (local === "yes") return "installing";
  if (local === "failed") return "error";
  if (busy) return "checking";
  if (status.status === "available") return status.required ? "required" : "available";
  if (status.status === "unknown") return "idle";
  return status.status;
}
