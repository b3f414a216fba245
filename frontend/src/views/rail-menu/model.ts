import type { RailMenuEntry } from "../../commands/windows";

export type MenuItem = Exclude<RailMenuEntry, "separator">;

// The entries of a request; anything that is not a well-formed list gives no entries.
export function parseEntries(text: string): RailMenuEntry[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  return Array.isArray(value) ? value.filter(isEntry) : [];
}

function isEntry(value: unknown): value is RailMenuEntry {
  if (value === "separator") return true;
  if (typeof value !== "object" || value === null) return false;
  const item = value as Record<string, unknown>;
  if (typeof item.key !== "string" || typeof item.label !== "string") return false;
  return item.submenu === undefined || (Array.isArray(item.submenu) && item.submenu.every(isEntry));
}

// A pick runs only an entry that exists, is enabled and has no submenu.
export function pickable(entries: RailMenuEntry[], path: string[]): boolean {
  let level = entries;
  let found: MenuItem | undefined;
  for (const key of path) {
    found = level.find((entry): entry is MenuItem => entry !== "separator" && entry.key === key);
    if (!found || found.disabled) return false;
    level = found.submenu ?? [];
  }
  return found !== undefined && !found.submenu;
}

// A submenu is open when its path leads the open path, key by key.
export function opensSubmenu(open: string[], path: string[]): boolean {
  return path.length <= open.length && path.every((key, index) => open[index] === key);
}

// "dark" is dark; everything else is light.
export function menuTheme(theme: string): "dark" | "light" {
  return theme === "dark" ? "dark" : "light";
}

// The window inset around the menu on this platform, in CSS pixels.
export const MENU_INSET = 6;

// The size the window needs: the menu's box or scroll size, whichever is larger, rounded up, plus the inset.
export function menuSize(box: { width: number; height: number; scrollWidth: number; scrollHeight: number }): { width: number; height: number } {
  return {
    width: Math.ceil(Math.max(box.width, box.scrollWidth)) + 2 * MENU_INSET,
    height: Math.ceil(Math.max(box.height, box.scrollHeight)) + 2 * MENU_INSET,
  };
}
