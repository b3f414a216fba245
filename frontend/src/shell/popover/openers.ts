import type { Translator } from "../../i18n";
import { registry } from "../../widgets";
import type { PaletteMode } from "../palette/model";
import { openCatalog, openSettings } from "../secondary-windows";
import type { OpenAt } from "../settings/SettingsView";
import type { Overlays } from "./overlays";

export interface PanelOpeners {
  openPalette: (mode: PaletteMode, query?: string) => void;
  openSettings: (openAt?: OpenAt) => void;
  openCatalog: (id?: string) => void;
  openNotifCenter: () => void;
  // For a widget when named, else the one holding the focus.
  openShortcuts: (widgetId?: string | null) => void;
}

export interface OpenersInput {
  t: Translator["t"];
  theme: string;
  overlays: Overlays;
  // Docked on the desktop the settings get a window of their own; otherwise the sheet.
  settingsInWindow: boolean;
}

// What the panel opens over itself, each making way for what it covers.
export function panelOpeners({ t, theme, overlays, settingsInWindow }: OpenersInput): PanelOpeners {
  const { setPalette, setSettingsSheet } = overlays;
  return {
    openPalette: (mode, query = "") => setPalette({ mode, query }),
    openSettings: (openAt) => {
      setPalette(null);
      if (settingsInWindow) openSettings(t, theme);
      else setSettingsSheet(openAt ? { openAt } : {});
    },
    openCatalog: (id) => {
      setSettingsSheet(null);
      openCatalog(t, theme, null, id);
    },
    openNotifCenter: () => {
      setSettingsSheet(null);
      setPalette(null);
      overlays.setNotifCenter(true);
    },
    openShortcuts: (widgetId = null) => {
      setPalette(null);
      const id = widgetId ?? document.activeElement?.closest<HTMLElement>("section[data-widget-id]")?.dataset.widgetId;
      overlays.setShortcuts({ widget: id === undefined ? undefined : registry.find(id) });
    },
  };
}
