import type { SystemCheck } from "../../../commands/system";

// Rules of the notification, status and application sections over plain
// values: the health report's rows, the terms' addresses, the support mail.

export type Permission = "granted" | "denied" | "default";

// ---- system status ----------------------------------------------------------

export type StatusLevel = "error" | "warn" | "ok" | "off" | "na";

export interface StatusRow {
  id: "icloud" | "hotkeys" | "notifications";
  level: StatusLevel;
  reason: string;
  info: string | null;
}

const KNOWN_REASONS: Record<StatusRow["id"], readonly string[]> = {
  icloud: ["ok", "disabled", "unsupported", "driveOff", "denied", "timeout", "error", "unreconciled"],
  hotkeys: ["ok", "none", "popoverFallback", "secondaryLost"],
  notifications: ["ok", "denied", "default", "off"],
};

const LEVEL_ORDER: readonly StatusLevel[] = ["error", "warn", "ok", "off", "na"];

export function notificationsRow(enabled: boolean, permission: Permission | null): StatusRow {
  if (!enabled) return { id: "notifications", level: "off", reason: "off", info: null };
  if (permission === "granted") return { id: "notifications", level: "ok", reason: "ok", info: null };
  if (permission === "denied") return { id: "notifications", level: "error", reason: "denied", info: null };
  return { id: "notifications", level: "warn", reason: "default", info: null };
}

function knownRow(check: SystemCheck): StatusRow | null {
  const id = check.id as StatusRow["id"];
  if (!Object.prototype.hasOwnProperty.call(KNOWN_REASONS, id) || id === "notifications") return null;
  if (!KNOWN_REASONS[id].includes(check.reason)) return null;
  if (!LEVEL_ORDER.includes(check.level as StatusLevel)) return null;
  return { id, level: check.level as StatusLevel, reason: check.reason, info: typeof check.info === "string" ? check.info : null };
}

// The back end's checks (null when the command failed) and the row built
// here; unknown ids and reasons are left out, the rest sorted by level.
export function statusRows(checks: readonly SystemCheck[] | null, notifications: StatusRow): StatusRow[] {
  const rows = [...(checks ?? []).map(knownRow).filter((row): row is StatusRow => row !== null), notifications];
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => LEVEL_ORDER.indexOf(a.row.level) - LEVEL_ORDER.indexOf(b.row.level) || a.index - b.index)
    .map(({ row }) => row);
}

export function attentionCount(rows: readonly StatusRow[]): number {
  return rows.filter((row) => row.level === "error" || row.level === "warn").length;
}

export type StatusFix = { kind: "pane"; pane: string } | { kind: "jump"; setting: string } | null;

// What a row offers to set it right.
export function statusFix(row: StatusRow): StatusFix {
  if (row.id === "icloud") {
    if (row.reason === "driveOff") return { kind: "pane", pane: "icloud" };
    if (row.reason === "denied") return { kind: "pane", pane: "files" };
    if (["disabled", "unreconciled", "timeout", "error"].includes(row.reason)) return { kind: "jump", setting: "icloud-autosync" };
    return null;
  }
  if (row.reason === "ok") return null;
  if (row.id === "hotkeys") {
    if (row.reason === "secondaryLost") {
      const first = (row.info ?? "").split(",")[0]?.trim();
      if (first === "note") return { kind: "jump", setting: "noteHotkey" };
      if (first === "library") return { kind: "jump", setting: "libraryHotkey" };
    }
    return { kind: "jump", setting: "hotkey" };
  }
  return { kind: "jump", setting: "notifications" };
}

// ---- terms ------------------------------------------------------------------

// One to three dot-separated numbers of up to three digits each.
export function isTermsVersion(version: string): boolean {
  return /^\d{1,3}(\.\d{1,3}){0,2}$/.test(version);
}

// The maker's pages carry "/es" before the path for the Spanish interface.
export function makerPage(site: string, locale: string, path: string): string {
  return `${site.replace(/\/+$/, "")}${locale === "es" ? "/es" : ""}${path}`;
}

export function termsPages(site: string, locale: string, accepted: string | null, current: string) {
  return {
    online: makerPage(site, locale, "/trovane/terms"),
    accepted: accepted !== null && accepted !== current && isTermsVersion(accepted) ? makerPage(site, locale, `/trovane/terms/v${accepted}`) : null,
    privacy: makerPage(site, locale, "/privacy"),
  };
}

export function acceptedTermsVersion(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

// ---- support mail -----------------------------------------------------------

export type SupportKind = "problem" | "feature";

const SUPPORT_SUBJECTS: Record<SupportKind, string> = {
  problem: "Trovane — reporte de problema",
  feature: "Trovane — pedido de función",
};

const SUPPORT_PROMPTS: Record<SupportKind, string> = {
  problem: "Contanos qué pasó y, si podés, cómo reproducirlo:",
  feature: "Contanos qué función te gustaría ver:",
};

export function supportMailto(address: string, kind: SupportKind, version: string, product: string, platform: string): string {
  const subject = `${SUPPORT_SUBJECTS[kind]} (v${version})`;
  const body = [SUPPORT_PROMPTS[kind], "", "", "", "---", `${product} v${version}`, platform].join("\n");
  return `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

// ---- lists of the records ---------------------------------------------------

export function recordCount(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}

export function withToggled(list: readonly string[], id: string, present: boolean): string[] {
  const rest = list.filter((item) => item !== id);
  return present ? [...rest, id] : rest;
}
