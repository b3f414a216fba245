// Where this page stands on the bridge: the window label (query) and the
// window's token (fragment). The token is remembered for the tab, so a reload
// that lost the fragment still reaches the back end.

export interface PageLocation {
  label: string;
  token: string | null;
}

const TOKEN_KEY = "trovane:token";
const DEFAULT_LABEL = "main";

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readPageLocation(location: Pick<Location, "search" | "hash">, storage: StorageLike | null): PageLocation {
  const label = new URLSearchParams(location.search).get("label") || DEFAULT_LABEL;
  const fragment = location.hash.startsWith("#") ? location.hash.slice(1) : location.hash;
  let token: string | null = fragment === "" ? null : fragment;
  try {
    if (token !== null) storage?.setItem(TOKEN_KEY, token);
    else token = storage?.getItem(TOKEN_KEY) ?? null;
  } catch {
    // Storage can be refused (privacy settings); the fragment alone still works.
  }
  return { label, token };
}

function sessionStorageOrNull(): StorageLike | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

let page: PageLocation | null = null;

// Read once per page: a window never changes label or token while it lives.
export function pageLocation(): PageLocation {
  if (page === null) {
    page = typeof window === "undefined" ? { label: DEFAULT_LABEL, token: null } : readPageLocation(window.location, sessionStorageOrNull());
  }
  return page;
}

export function currentLabel(): string {
  return pageLocation().label;
}

export function bridgeOrigin(): string {
  return typeof window === "undefined" ? "http://127.0.0.1" : window.location.origin;
}

// Names this page, not the window: the same for every event socket the page
// opens, so the host tells a reconnect (which keeps the page's stores) from a
// reload (a new id, which starts afresh).
function makePageId(): string {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

let pageId: string | null = null;

export function eventsUrl(): string {
  pageId ??= makePageId();
  const url = new URL("/events", bridgeOrigin());
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.searchParams.set("page", pageId);
  return url.toString();
}
