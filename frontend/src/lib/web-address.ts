// Checks for web addresses that come from users, feeds and plugins before
// the page opens or fetches them.

const MAX_LENGTH = 2048;
// C0 controls, DEL, and the bidirectional embedding, override and isolate marks.
// eslint-disable-next-line no-control-regex -- control characters are what this pattern exists to find.
const UNSAFE_CHARACTERS = /[\u0000-\u001f\u007f\u202a-\u202e\u2066-\u2069]/;
const LOOPBACK_V4 = /^127\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function isLoopbackHost(host: string): boolean {
  if (host === "localhost" || host === "[::1]") return true;
  const parts = LOOPBACK_V4.exec(host);
  return parts !== null && parts.slice(1).every((part) => Number(part) <= 255);
}

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

// An https address, or an http address on the loopback; null for anything else.
export function safeWebUrl(text: string): string | null {
  if (text === "" || text.length > MAX_LENGTH || UNSAFE_CHARACTERS.test(text)) return null;
  const url = parse(text);
  if (url === null) return null;
  if (url.protocol === "https:") return url.href;
  if (url.protocol === "http:" && isLoopbackHost(url.hostname)) return url.href;
  return null;
}

export function safeWebOrigin(text: string): string | null {
  const safe = safeWebUrl(text);
  return safe === null ? null : new URL(safe).origin;
}

// Origin, path and the sorted query of an http(s) address, without its
// fragment; any other text stands for itself, trimmed.
export function normalWebAddress(text: string): string {
  const trimmed = text.trim();
  const url = parse(trimmed);
  if (url === null || (url.protocol !== "http:" && url.protocol !== "https:")) return trimmed;
  const query = [...url.searchParams].map(([name, value]) => `${name}=${value}`).sort();
  return `${url.origin}${url.pathname}${query.length > 0 ? `?${query.join("&")}` : ""}`;
}

export function sameWebAddress(a: string, b: string): boolean {
  return normalWebAddress(a) === normalWebAddress(b);
}
