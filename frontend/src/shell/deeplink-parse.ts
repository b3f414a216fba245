import { isDay } from "../lib/dates";
import { safeWebOrigin, safeWebUrl } from "../lib/web-address";

// Links of the application's scheme parsed into one action. Every field comes
// from outside the program, so each is bounded and cleaned; a link that fails
// any rule parses to null.

export const DEEP_LINK_SCHEMES = ["qv-trovane:", "qv-trovane-dev:"];

export type FeedSource = { mode: "url"; url: string } | { mode: "claim"; origin: string; claim: string; urlHint: string | null };

export type DeepLinkAction =
  | { kind: "show" }
  | { kind: "timer-start"; ms: number; label: string }
  | { kind: "timer-cancel" }
  | { kind: "keepawake-start"; hours: number | null; screens?: number }
  | { kind: "keepawake-stop" }
  | { kind: "note-append"; text: string }
  | {
      kind: "countdown-add";
      label: string;
      date: string;
      time: string;
      category: string;
      estimated: boolean;
      every?: number;
      duration?: number;
    }
  | { kind: "launcher-open"; app: string }
  | { kind: "catalog-open"; id: string | null }
  | { kind: "feed-add"; widget: "metrics" | "news"; name: string; source: FeedSource; jobFeed?: true };

// eslint-disable-next-line no-control-regex -- control characters are what this pattern exists to find.
const CONTROLS = /[\u0000-\u001f\u007f\u202a-\u202e\u2066-\u2069]/g;
// eslint-disable-next-line no-control-regex -- as above, keeping tab and line feed.
const CONTROLS_BUT_TAB_LF = /[\u0000-\u0008\u000b-\u001f\u007f\u202a-\u202e\u2066-\u2069]/g;

// Controls and direction marks removed, cut to `limit` UTF-16 units without
// leaving half a surrogate pair, then trimmed.
export function cleanText(value: string | null, limit: number, keepLines = false): string {
  let text = (value ?? "").replace(keepLines ? CONTROLS_BUT_TAB_LF : CONTROLS, "");
  if (text.length > limit) {
    text = text.slice(0, limit);
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) text = text.slice(0, -1);
  }
  return text.trim();
}

export function boolParam(value: string | null): boolean {
  return value !== null && ["", "1", "true", "yes", "on"].includes(value.trim().toLowerCase());
}

// A finite number from a parameter; "" and absent are not numbers.
function numberParam(value: string | null): number | null {
  if (value === null || value.trim() === "") return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

function integerIn(value: string | null, min: number, max: number): number | null {
  const n = numberParam(value);
  return n !== null && Number.isInteger(n) && n >= min && n <= max ? n : null;
}

const TIME = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/;

export function isClockTime(text: string): boolean {
  const match = TIME.exec(text);
  return match !== null && Number(match[1]) <= 23 && Number(match[2]) <= 59 && (match[3] === undefined || Number(match[3]) <= 59);
}

const CATALOG_ID = /^[A-Za-z0-9._-]+$/;
const CLAIM = /^[A-Za-z0-9_-]{16,64}$/;

// The route: the host and the path, trailing "/" removed; null for a foreign scheme.
function splitLink(link: string): { route: string; query: URLSearchParams } | null {
  let url: URL;
  try {
    url = new URL(link.trim());
  } catch {
    return null;
  }
  if (!DEEP_LINK_SCHEMES.includes(url.protocol.toLowerCase())) return null;
  // Custom schemes keep "//host/path" in the pathname.
  const rest = url.host !== "" ? `${url.host}${url.pathname}` : url.pathname.replace(/^\/\//, "");
  return { route: rest.replace(/\/+$/, ""), query: url.searchParams };
}

function feedName(query: URLSearchParams): string {
  return cleanText(query.get("name"), 200);
}

function parseMetrics(query: URLSearchParams): DeepLinkAction | null {
  const name = feedName(query);
  const claim = (query.get("claim") ?? "").trim();
  const url = (query.get("url") ?? "").trim();
  if (claim !== "") {
    if (!CLAIM.test(claim)) return null;
    const origin = safeWebOrigin((query.get("origin") ?? "").trim());
    if (origin === null) return null;
    let urlHint: string | null = null;
    if (url !== "") {
      urlHint = safeWebUrl(url);
      if (urlHint === null) return null;
    }
    return { kind: "feed-add", widget: "metrics", name, source: { mode: "claim", origin, claim, urlHint } };
  }
  const safe = safeWebUrl(url);
  return safe === null ? null : { kind: "feed-add", widget: "metrics", name, source: { mode: "url", url: safe } };
}

function parseCountdown(query: URLSearchParams): DeepLinkAction | null {
  const label = cleanText(query.get("label"), 200);
  const date = (query.get("date") ?? "").trim();
  const time = (query.get("time") ?? "").trim() || "00:00:00";
  if (label === "" || !isDay(date) || !isClockTime(time)) return null;
  const action: DeepLinkAction = {
    kind: "countdown-add",
    label,
    date,
    time,
    category: cleanText(query.get("category"), 60),
    estimated: boolParam(query.get("estimated")),
  };
  if (query.has("every")) {
    const every = integerIn(query.get("every"), 5, 527_040);
    if (every === null) return null;
    action.every = every;
    if (query.has("duration")) {
      const duration = integerIn(query.get("duration"), 1, every - 1);
      if (duration === null) return null;
      action.duration = duration;
    }
  } else if (query.has("duration")) {
    return null;
  }
  return action;
}

export function parseDeepLink(link: string): DeepLinkAction | null {
  const split = splitLink(link);
  if (split === null) return null;
  const { route, query } = split;
  switch (route) {
    case "":
    case "show":
      return { kind: "show" };
    case "timer/start": {
      const minutes = numberParam(query.get("minutes"));
      if (minutes === null || minutes <= 0 || minutes > 1440) return null;
      return { kind: "timer-start", ms: Math.round(minutes * 60_000), label: cleanText(query.get("label"), 200) };
    }
    case "timer/cancel":
      return { kind: "timer-cancel" };
    case "keepawake/start": {
      const action: DeepLinkAction = { kind: "keepawake-start", hours: null };
      if (query.has("screens")) {
        const screens = integerIn(query.get("screens"), 1, 240);
        if (screens === null) return null;
        action.screens = screens;
      }
      if (query.has("hours")) {
        const hours = numberParam(query.get("hours"));
        if (hours === null || hours <= 0 || hours > 24) return null;
        action.hours = hours;
      }
      return action;
    }
    case "keepawake/stop":
      return { kind: "keepawake-stop" };
    case "note/append": {
      const text = cleanText(query.get("text"), 2000, true);
      return text === "" ? null : { kind: "note-append", text };
    }
    case "countdown/add":
      return parseCountdown(query);
    case "launcher/open": {
      const app = cleanText(query.get("app"), 200);
      return app === "" ? null : { kind: "launcher-open", app };
    }
    case "catalog": {
      const id = (query.get("id") ?? "").trim();
      return { kind: "catalog-open", id: CATALOG_ID.test(id) ? id : null };
    }
    case "metrics/add":
      return parseMetrics(query);
    case "news/add": {
      if ((query.get("claim") ?? "").trim() !== "") return null;
      const url = safeWebUrl((query.get("url") ?? "").trim());
      if (url === null) return null;
      const action: DeepLinkAction = { kind: "feed-add", widget: "news", name: feedName(query), source: { mode: "url", url } };
      if (boolParam(query.get("jobFeed"))) action.jobFeed = true;
      return action;
    }
    default:
      return null;
  }
}

function decodeName(name: string): string {
  try {
    return decodeURIComponent(name.replace(/\+/g, " "));
  } catch {
    return name;
  }
}

// The link for the log: every "claim" value (any case) replaced, split by
// hand so that links that are not URLs are redacted too.
export function redactLink(link: string): string {
  const mark = link.indexOf("?");
  if (mark < 0) return link;
  const hash = link.indexOf("#", mark);
  const query = link.slice(mark + 1, hash < 0 ? undefined : hash);
  const redacted = query
    .split("&")
    .map((pair) => {
      const equals = pair.indexOf("=");
      const name = equals < 0 ? pair : pair.slice(0, equals);
      return decodeName(name).toLowerCase() === "claim" ? `${name}=REDACTED` : pair;
    })
    .join("&");
  return `${link.slice(0, mark + 1)}${redacted}${hash < 0 ? "" : link.slice(hash)}`;
}
