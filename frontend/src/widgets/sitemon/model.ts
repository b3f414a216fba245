import type { SiteStatus, UrlCheck } from "../../commands/web";

// The watched sites, the health of a check, the background watch's
// signature and the interval field's rules.

export interface SiteResult {
  reachable: boolean;
  status: number;
  ok: boolean;
  elapsedMs: number;
  at: number;
}

export interface Site {
  id: string;
  url: string;
  last?: SiteResult;
}

export interface SiteMonData {
  version: 1;
  sites: Site[];
}

export interface SiteMonConfig {
  version: 1;
  watch: boolean;
  intervalMin: number;
  notifyRecovery: boolean;
}

export const DEFAULT_DATA: SiteMonData = { version: 1, sites: [] };
export const DEFAULT_CONFIG: SiteMonConfig = { version: 1, watch: false, intervalMin: 10, notifyRecovery: true };
export const INTERVAL_MIN = 5;
export const INTERVAL_MAX = 1440;

export type Health = "up" | "warn" | "down" | "pending";

export function healthOf(result: Pick<SiteResult, "reachable" | "ok"> | undefined): Health {
  if (!result) return "pending";
  if (!result.reachable) return "down";
  return result.ok ? "up" : "warn";
}

export const sitesOf = (data: Partial<SiteMonData> | undefined): Site[] =>
  (Array.isArray(data?.sites) ? data.sites : []).filter((site): site is Site => typeof site?.id === "string" && typeof site.url === "string");

export function watchSignature(config: SiteMonConfig, sites: readonly Site[], notify: boolean): string {
  if (!config.watch || sites.length === 0) return "off";
  const flag = (on: boolean) => (on ? "1" : "0");
  return `on|${config.intervalMin}|${flag(config.notifyRecovery)}|${flag(notify)}|` + sites.map((site) => `${site.id}\u0000${site.url}`).join("");
}

// The background monitor's results on the sites they belong to.
export function mergeStatuses(data: SiteMonData, statuses: readonly SiteStatus[]): SiteMonData {
  if (statuses.length === 0) return data;
  const byId = new Map(statuses.map((status) => [status.id, status]));
  return {
    ...data,
    sites: data.sites.map((site) => {
      const status = byId.get(site.id);
      if (!status) return site;
      return { ...site, last: { reachable: status.reachable, status: status.status, ok: status.ok, elapsedMs: status.elapsedMs, at: status.at } };
    }),
  };
}

export const resultOf = (check: UrlCheck, at: number): SiteResult => ({
  reachable: check.reachable,
  status: check.status,
  ok: check.ok,
  elapsedMs: check.elapsedMs,
  at,
});

export const FAILED_CHECK: UrlCheck = { reachable: false, status: 0, ok: false, elapsedMs: 0, error: "URL inválida" };

// A typed interval: 1 to 5 digits between the floor and the ceiling.
export function parseInterval(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,5}$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= INTERVAL_MIN && value <= INTERVAL_MAX ? value : null;
}

export function intervalParts(minutes: number): { count: number; unit: "hour" | "min" } {
  return minutes >= 60 && minutes % 60 === 0 ? { count: minutes / 60, unit: "hour" } : { count: minutes, unit: "min" };
}

export const shownAddress = (url: string): string => url.replace(/^https?:\/\//, "");

export const withResult = (data: SiteMonData, id: string, last: SiteResult): SiteMonData => ({
  ...data,
  sites: data.sites.map((site) => (site.id === id ? { ...site, last } : site)),
});
