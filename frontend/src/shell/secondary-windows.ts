import { openCatalogWindow, openSettingsWindow } from "../commands/windows";
import { emitTo, listen } from "../host";
import type { Translator } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { deviceStore } from "../records";
import { settings } from "../settings";

// The settings and the catalog in windows of their own (the settings while
// the panel is docked; otherwise they show as a sheet of the panel).

const windowLog = moduleLogger("windows");

// A secondary window's title: its view's name and the application's.
const secondaryTitle = (name: string): string => `${name} — ${settings.productName}`;

export function openSettings(t: Translator["t"], theme: string): void {
  openSettingsWindow({ title: secondaryTitle(t("settings.title")), theme }).catch((error: unknown) => {
    windowLog.warn(`open_settings_window: ${describeError(error)}`);
  });
}

// Opening the catalog for a user tab makes the tab the landing place of what
// gets installed meanwhile; opening it for no tab forgets that.
export function withPendingTab<T extends { pendingTab?: { tab: string; atMs: number } }>(device: T, tab: string | null, nowMs: number): T {
  if (tab !== null) return { ...device, pendingTab: { tab, atMs: nowMs } };
  const { pendingTab: _dropped, ...rest } = device;
  void _dropped;
  return rest as T;
}

// The catalog window focuses an item on CATALOG_FOCUS; a window that was
// still loading asks again with CATALOG_READY, answered with the item the
// last opening named.
export const CATALOG_FOCUS = "trovane:catalog-focus";
export const CATALOG_READY = "trovane:catalog-ready";
let pendingFocus: string | null = null;
let readyListener: Promise<unknown> | null = null;

function sendFocus(id: string): void {
  void emitTo("catalog", CATALOG_FOCUS, { id }).catch(() => undefined);
}

// The catalog opened for a tab, or for none.
export function setPendingTab(tab: string | null): void {
  void deviceStore().mutate((device) => withPendingTab(device, tab, Date.now()));
}

export function catalogWindowTitle(t: Translator["t"]): string {
  return secondaryTitle(t("catalog.title"));
}

export function openCatalog(t: Translator["t"], theme: string, tab: string | null = null, focusId?: string): void {
  setPendingTab(tab);
  pendingFocus = focusId ?? null;
  if (focusId !== undefined)
    readyListener ??= listen(CATALOG_READY, () => {
      if (pendingFocus !== null) sendFocus(pendingFocus);
      pendingFocus = null;
    }).catch(() => (readyListener = null));
  openCatalogWindow({ title: catalogWindowTitle(t), theme })
    .then(() => {
      // A window that was open already hears it at once.
      if (focusId !== undefined) sendFocus(focusId);
    })
    .catch((error: unknown) => {
      windowLog.warn(`open_catalog_window: ${describeError(error)}`);
    });
}
