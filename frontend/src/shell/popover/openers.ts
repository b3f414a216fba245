import type { Translator } from "../../i18n";
import { registry } from "../../widgets";
import type { PaletteMode } from "../palette/model";
import { openCatalog, openSettings, setPendingTab } from "../secondary-windows";
import type { OpenAt } from "../settings/SettingsView";
import type { Overlays } from "./overlays";

export interface PanelOpeners {
  openPalette: (mode: PaletteMode, query?: string) => void;
  openSettings: (openAt?: OpenAt) => void;
  // The catalog, focused on an item when named.
  openCatalog: (id?: string) => void;
  // The catalog on one of its tabs.
  openCatalogFor: (tab: string | null) => void;
  openNotifCenter: () => void;
  // For a widget when named, else the one holding the focus.
  openShortcuts: (widgetId?: string | null) => void;
}

export interface OpenersInput {
  t: Translator["t"];
  theme: string;
  overlays: Overlays;
  // Docked on the desktop the settings and the catalog get windows of their
  // own; otherwise the sheet and the popover's catalog section.
  settingsInWindow: boolean;
}

// Counts the section's focus requests, so asking again for one item moves to it again.
let catalogFocusRequests = 0;

// What the panel opens over itself, each making way for what it covers.
export function panelOpeners({ t, theme, overlays, settingsInWindow }: OpenersInput): PanelOpeners {
  const { setPalette, setSettingsSheet } = overlays;
  const showCatalog = (tab: string | null, id?: string) => {
    setSettingsSheet(null);
    setPalette(null);
    if (settingsInWindow) return openCatalog(t, theme, tab, id);
    setPendingTab(tab);
    overlays.setCatalogSheet(id === undefined ? {} : { focus: { id, count: ++catalogFocusRequests } });
  };
  return {
    openPalette: (mode, query = "") => setPalette({ mode, query }),
    openSettings: (openAt) => {
      setPalette(null);
      if (settingsInWindow) openSettings(t, theme);
      else setSettingsSheet(openAt ? { openAt } : {});
    },
    openCatalog: (id) => showCatalog(null, id),
    openCatalogFor: (tab) => showCatalog(tab),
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
