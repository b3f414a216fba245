import { useCallback, useEffect, useRef } from "react";
import { openRailMenu, type RailMenuEntry, type RailMenuPick, type RailMenuTheme } from "../../commands/windows";
import { listen } from "../../host";
import { describeError, moduleLogger } from "../../log";
import { safeUnlisten } from "../../log/safe-unlisten";
import type { MenuEntry, MenuItem } from "../../widgets/types";

// The panel's menus in a window of their own while the panel is only the
// docked rail; in the page otherwise.

const log = moduleLogger("rail-menu");

export function toRailEntries(entries: readonly MenuEntry[]): RailMenuEntry[] {
  return entries.map((entry) => {
    if (entry === "separator") return "separator";
    const icon = (entry.icon as { displayName?: unknown } | undefined)?.displayName;
    return {
      key: entry.key,
      label: entry.label,
      ...(typeof icon === "string" ? { icon } : {}),
      ...(entry.title !== undefined ? { title: entry.title } : {}),
      ...(entry.danger ? { danger: true } : {}),
      ...(entry.disabled ? { disabled: true } : {}),
      ...(entry.checked !== undefined ? { checked: entry.checked } : {}),
      ...(entry.submenu ? { submenu: toRailEntries(entry.submenu) } : {}),
    };
  });
}

// The entry a pick's path leads to, when it can run: enabled, without a
// submenu, with an action.
export function pickedEntry(entries: readonly MenuEntry[], path: readonly string[]): MenuItem | null {
  let level: readonly MenuEntry[] = entries;
  let found: MenuItem | undefined;
  for (const key of path) {
    found = level.find((entry): entry is MenuItem => entry !== "separator" && entry.key === key);
    if (!found) return null;
    level = found.submenu ?? [];
  }
  if (!found || found.disabled || found.submenu || !found.onSelect) return null;
  return found;
}

export interface MenuOpener {
  // Whether a menu goes to a window of its own (docked, no docked tab open).
  inRailWindow: boolean;
  theme: RailMenuTheme;
  openInPage: (x: number, y: number, entries: MenuEntry[]) => void;
}

export function useMenuOpener({ inRailWindow, theme, openInPage }: MenuOpener): (x: number, y: number, entries: MenuEntry[]) => void {
  const shown = useRef<{ id: number; entries: MenuEntry[] } | null>(null);
  const inPage = useRef(openInPage);
  inPage.current = openInPage;

  useEffect(() => {
    const subscription = listen<RailMenuPick>("rail-menu-pick", (event) => {
      const menu = shown.current;
      if (menu === null || event.payload?.id !== menu.id || !Array.isArray(event.payload.path)) return;
      pickedEntry(menu.entries, event.payload.path)?.onSelect?.();
    });
    return () => safeUnlisten(subscription);
  }, []);

  return useCallback(
    (x: number, y: number, entries: MenuEntry[]) => {
      if (!inRailWindow) return inPage.current(x, y, entries);
      openRailMenu(toRailEntries(entries), y, theme).then(
        (id) => void (shown.current = { id, entries }),
        (error: unknown) => {
          log.warn(`no se pudo abrir en ventana propia: ${describeError(error)}`);
          inPage.current(x, y, entries);
        },
      );
    },
    [inRailWindow, theme],
  );
}
