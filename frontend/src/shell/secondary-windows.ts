import { openCatalogWindow, openSettingsWindow } from "../commands/windows";
import type { Translator } from "../i18n";
import { describeError, moduleLogger } from "../log";

// The settings and the catalog in windows of their own.
// FIXME: shown inside the popover instead while it is not docked, once those views exist.

const windowLog = moduleLogger("windows");

export function openSettings(t: Translator["t"], theme: string): void {
  openSettingsWindow({ title: t("app.settings"), theme }).catch((error: unknown) => {
    windowLog.warn(`open_settings_window: ${describeError(error)}`);
  });
}

export function openCatalog(t: Translator["t"], theme: string): void {
  openCatalogWindow({ title: t("widgetInfo.sourceCatalog"), theme }).catch((error: unknown) => {
    windowLog.warn(`open_catalog_window: ${describeError(error)}`);
  });
}
