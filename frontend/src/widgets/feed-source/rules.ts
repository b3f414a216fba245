// The pure rules of the feed source that feed widgets share: source keys,
// token keys, URL equality, the refresh schedule and staleness.

export type SourceKind = "url" | "file";

export interface FeedSourceSpec {
  kind: SourceKind;
  location: string;
  token?: string;
}

export const DEFAULT_REFRESH_MS = 900_000;
export const FEED_CACHE_MAX = 12;
const RETRY_STEPS_MS = [15_000, 60_000, 300_000];
export const CATCH_UP_AFTER_FAILURE_MS = 10_000;

export function sourceKey(kind: string, location: string): string {
  return `${kind}::${location.trim()}`;
}

export function feedCacheName(widget: string): string {
  return `${widget}-feeds`;
}

function nameHash(name: string): number {
  let hash = 5381;
  for (let index = 0; index < name.length; index++) hash = (Math.imul(hash, 33) ^ name.charCodeAt(index)) >>> 0;
  return hash >>> 0;
}

// "<widget>.<escaped instance>.token": ASCII letters, digits, "." and "-"
// kept, every other UTF-8 byte as "_XX"; long names cut and hashed.
export function tokenKey(widget: string, instance: string): string {
  let escaped = "";
  for (const byte of new TextEncoder().encode(instance)) {
    const c = String.fromCharCode(byte);
    escaped += /[A-Za-z0-9.-]/.test(c) ? c : "_" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  if (escaped.length > 80) escaped = escaped.slice(0, 64) + "_H" + nameHash(instance).toString(16);
  return `${widget}.${escaped}.token`;
}

// An http(s) address as origin, path and sorted query; anything else trimmed.
export function normalLocation(location: string): string {
  const trimmed = location.trim();
  if (!/^https?:\/\//i.test(trimmed)) return trimmed;
  try {
    const url = new URL(trimmed);
    const pairs = [...url.searchParams].map(([name, value]) => `${name}=${value}`).sort();
    return url.origin + url.pathname + (pairs.length ? "?" + pairs.join("&") : "");
  } catch {
    return trimmed;
  }
}

export function sameSource(a: { kind: string; location: string }, b: { kind: string; location: string }): boolean {
  return a.kind === b.kind && normalLocation(a.location) === normalLocation(b.location);
}

export function tokenToKeep(current: FeedSourceSpec, patch: Partial<FeedSourceSpec>, token: string, keep: boolean): string {
  const next = { kind: patch.kind ?? current.kind, location: patch.location ?? current.location };
  return keep || sameSource(current, next) ? token : "";
}

export interface RefreshRecord {
  at: number;
  failed: boolean;
  errors: number;
}

// How long after the last refresh the next one runs; null for none.
export function nextRefreshDelay(last: RefreshRecord, refreshMs: number): number | null {
  if (last.failed) return RETRY_STEPS_MS[last.errors - 1] ?? (refreshMs > 0 ? refreshMs : 300_000);
  return refreshMs > 0 ? refreshMs : null;
}

// Whether the popover becoming visible calls for a refresh at once.
export function shouldCatchUp(last: RefreshRecord | null, now: number, refreshMs: number): boolean {
  if (!last) return false;
  if (last.failed) return now - last.at >= CATCH_UP_AFTER_FAILURE_MS;
  return refreshMs > 0 && now - last.at >= refreshMs;
}

export function isStale(updatedAt: string, staleHours: number, now: number): boolean {
  if (staleHours <= 0) return false;
  const at = Date.parse(updatedAt);
  return !Number.isNaN(at) && now - at > staleHours * 3_600_000;
}

export interface ProvisionedSource {
  name: string;
  tab: string;
  kind: string;
  location: string;
}

export function findProvisionedUrl(sources: readonly ProvisionedSource[], url: string): { name: string; tab: string } | null {
  const found = sources.find((source) => source.kind === "url" && source.location.trim() !== "" && normalLocation(source.location) === normalLocation(url));
  return found ? { name: found.name, tab: found.tab } : null;
}
