import { openCatalogWindow, openSettingsWindow } from "../commands/windows";
import type { Translator } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { deviceStore } from "../records";

// The settings and the catalog in windows of their own (the settings while
// the panel is docked; otherwise they show as a sheet of the panel).

const windowLog = moduleLogger("windows");

export function openSettings(t: Translator["t"], theme: string): void {
  openSettingsWindow({ title: `${t("settings.title")} — Quorvantel Trovane`, theme }).catch((error: unknown) => {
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

export function openCatalog(t: Translator["t"], theme: string, tab: string | null = null): void {
  void deviceStore().mutate((device) => withPendingTab(device, tab, Date.now()));
  openCatalogWindow({ title: t("widgetInfo.sourceCatalog"), theme }).catch((error: unknown) => {
    windowLog.warn(`open_catalog_window: ${describeError(error)}`);
  });
}
