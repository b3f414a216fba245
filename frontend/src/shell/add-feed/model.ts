import type { HttpResponse } from "../../commands/web";
import { safeWebOrigin, safeWebUrl, sameWebAddress } from "../../lib/web-address";
import { SPACES } from "../../widgets/spaces";
import { cleanText, type FeedSource } from "../deeplink-parse";

// The add-feed dialog's rules: the label of the source, names and places,
// and the claim exchange with its judgement of the answer.

export type FeedWidget = "news" | "metrics";

export interface FeedAddRequest {
  widget: FeedWidget;
  name: string;
  source: FeedSource;
  jobFeed?: true;
}

export const SEED_SPACE = "Business";
export const CLAIM_PATH = "/.well-known/trovane-claim";
const NAME_LIMIT = 200;
const TOKEN_LIMIT = 512;

export type ErrorCode = "claimGone" | "unreachable" | "badResponse" | "version" | "crossOrigin" | "hintMismatch" | "writeFailed";
export const RETRY_ALLOWED: ReadonlySet<ErrorCode> = new Set(["unreachable", "writeFailed"]);

export interface Grant {
  name: string;
  feedUrl: string;
  token: string | null;
}

export function sourceLabel(source: FeedSource): string {
  if (source.mode === "claim") return source.origin;
  try {
    return new URL(source.url).origin;
  } catch {
    return source.url;
  }
}

// The URL known before any exchange: the link's own, or its hint.
export const knownUrl = (source: FeedSource): string | null => (source.mode === "url" ? source.url : source.urlHint);

export function initialName(request: FeedAddRequest): string {
  const own = request.name.trim();
  if (own !== "") return own;
  try {
    const host = new URL(sourceLabel(request.source)).hostname;
    if (host !== "") return host;
  } catch {
    // No host: the fallback name.
  }
  return "Feed";
}

const folded = (name: string) => name.trim().toLowerCase();

export const isTaken = (name: string, taken: readonly string[]): boolean => taken.some((other) => folded(other) === folded(name));

export function uniqueName(name: string, taken: readonly string[]): string {
  const base = name.trim() === "" ? "Feed" : name.trim();
  if (!isTaken(base, taken)) return base;
  for (let n = 2; n <= 999; n++) {
    const candidate = `${base} (${n})`.slice(0, NAME_LIMIT);
    if (!isTaken(candidate, taken)) return candidate;
  }
  return base;
}

export interface TabRef {
  name: string;
  space: string;
}

// The tab proposed for the new instance, or null for a new tab.
export function proposedTab(tabs: readonly TabRef[], activeTab: string | null, seedSpace: string = SEED_SPACE): string | null {
  const active = tabs.find((tab) => tab.name === activeTab);
  if (active && active.space === seedSpace) return active.name;
  const seeded = tabs.find((tab) => tab.space === seedSpace);
  if (seeded) return seeded.name;
  return active ? active.name : null;
}

export const newTabSpace = (activeSpace: string, seedSpace: string = SEED_SPACE): string =>
  (SPACES as readonly string[]).includes(seedSpace) ? seedSpace : activeSpace;

export interface InstanceRef {
  name: string;
  tab: string;
  kind: string;
  location: string;
}

export function findDuplicate(instances: readonly InstanceRef[], url: string | null): InstanceRef | null {
  if (url === null) return null;
  return instances.find((instance) => instance.kind === "url" && instance.location.trim() !== "" && sameWebAddress(instance.location, url)) ?? null;
}

export interface ClaimExchange {
  url: string;
  headers: [string, string][];
  body: string;
}

// The exchange goes to the claim's origin only: an https origin (or http on
// this computer), the same origin the link's hint names, and never onwards to
// another host (the marker header makes the back end refuse a redirect that
// changes origin). Null when the link does not allow it.
export function claimExchange(source: Extract<FeedSource, { mode: "claim" }>): ClaimExchange | null {
  const origin = safeWebOrigin(source.origin);
  if (origin === null || origin !== source.origin) return null;
  if (source.urlHint !== null && safeWebOrigin(source.urlHint) !== origin) return null;
  return {
    url: origin + CLAIM_PATH,
    headers: [
      ["Content-Type", "application/json"],
      ["X-Trovane-Claim-Auth", "in-body"],
    ],
    body: JSON.stringify({ code: source.claim }),
  };
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

export function judgeClaimAnswer(response: HttpResponse, source: Extract<FeedSource, { mode: "claim" }>): { grant: Grant } | { error: ErrorCode } {
  if (response.status === 404) return { error: "claimGone" };
  if (response.status !== 200) return { error: "unreachable" };
  let answer: unknown;
  try {
    answer = JSON.parse(response.body);
  } catch {
    return { error: "badResponse" };
  }
  if (!isObject(answer)) return { error: "badResponse" };
  if (answer.version !== undefined && answer.version !== 1) return { error: "version" };
  if (typeof answer.feedUrl !== "string" || typeof answer.token !== "string") return { error: "badResponse" };
  const feedUrl = answer.feedUrl.trim();
  const safe = safeWebUrl(feedUrl);
  if (safe === null) return { error: "badResponse" };
  if (new URL(safe).origin !== source.origin) return { error: "crossOrigin" };
  if (source.urlHint !== null && !sameWebAddress(feedUrl, source.urlHint)) return { error: "hintMismatch" };
  const token = answer.token.trim();
  if (token === "" || token.length > TOKEN_LIMIT) return { error: "badResponse" };
  const name = typeof answer.name === "string" ? cleanText(answer.name, NAME_LIMIT) : "";
  return { grant: { name, feedUrl, token } };
}
