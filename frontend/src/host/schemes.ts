import { bridgeOrigin, pageLocation } from "./location";

// The /asset/ and /plugin/ addresses are fetched by media elements, style
// sheets and the modules a plugin imports relative to its own file: none of
// them carries a header or keeps a query. The window's token goes with them
// as a cookie of the bridge's origin, sent only to those two paths, one
// cookie per window so that windows never replace each other's.

export const SCHEME_PATHS = ["/asset/", "/plugin/"] as const;
const COOKIE_PREFIX = "trovane-token-";

// A cookie name keeps to letters, digits, "-" and "_"; every other character
// of the label is written as "_" and its code.
function cookieName(label: string): string {
  return COOKIE_PREFIX + label.replace(/[^A-Za-z0-9-]/g, (character) => `_${character.charCodeAt(0).toString(16)}`);
}

// The cookie assignments that hand `token` to the scheme paths.
export function schemeCookies(label: string, token: string): string[] {
  return SCHEME_PATHS.map((path) => `${cookieName(label)}=${token}; Path=${path}; SameSite=Strict`);
}

let granted = false;

// Sets this window's cookies, once per page: the boot does it, and the
// addresses below make sure of it before they are handed out.
export function grantSchemeAccess(): void {
  if (granted || typeof document === "undefined") return;
  const { label, token } = pageLocation();
  if (token === null) return;
  for (const cookie of schemeCookies(label, token)) document.cookie = cookie;
  granted = true;
}

// The asset-scheme address of an admitted file.
export function assetUrl(path: string): string {
  grantSchemeAccess();
  return `/asset/${encodeURIComponent(path)}`;
}

// Plugin files are served by the page's own bridge under /plugin/.
export function pluginBaseUrl(origin: string = bridgeOrigin()): string {
  grantSchemeAccess();
  return `${origin}/plugin/`;
}
