import { useCallback, useEffect, useState } from "react";
import type { MenuEntry, WidgetModule } from "../../widgets/types";
import { firstrunStore } from "../onboarding/stores";
import type { PaletteMode } from "../palette/model";
import type { OpenAt } from "../settings/SettingsView";
import type { StackDialog } from "../stack-menus";

// What opens over the panel: dialogs, the application menu, the about
// dialog, the palette, the shortcuts sheet, the settings and catalog sheets
// and the notification centre, with the routine that closes them all.

export type Dialog = StackDialog | { kind: "newTab" } | { kind: "float"; module: WidgetModule };
export type Menu = { x: number; y: number; entries: MenuEntry[] };
export type Palette = { mode: PaletteMode; query: string; targetTab?: string };
// The catalog sheet, with the item it focuses (the count lets one id be focused again).
export type CatalogSheet = { focus?: { id: string; count: number } };

export interface Overlays {
  dialog: Dialog | null;
  setDialog: (dialog: Dialog | null) => void;
  menu: Menu | null;
  setMenu: (menu: Menu | null) => void;
  about: boolean;
  setAbout: (open: boolean) => void;
  palette: Palette | null;
  setPalette: React.Dispatch<React.SetStateAction<Palette | null>>;
  shortcuts: { widget?: WidgetModule } | null;
  setShortcuts: (sheet: { widget?: WidgetModule } | null) => void;
  // The settings sheet, with the place it opens at.
  settingsSheet: { openAt?: OpenAt } | null;
  setSettingsSheet: (sheet: { openAt?: OpenAt } | null) => void;
  catalogSheet: CatalogSheet | null;
  setCatalogSheet: (sheet: CatalogSheet | null) => void;
  notifCenter: boolean;
  setNotifCenter: (open: boolean) => void;
  // Grows at every close-all: menus the widgets keep themselves close on it.
  closedAt: number;
  closeAll: () => void;
  closeMenu: () => void;
  // The settings and catalog sheets and the dialogs.
  closeDialog: () => void;
  // Anything that covers the panel (the coach hint and the heart wait for none).
  covered: boolean;
}

export function useOverlays(): Overlays {
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [about, setAbout] = useState(false);
  const [palette, setPalette] = useState<Palette | null>(null);
  const [shortcuts, setShortcuts] = useState<{ widget?: WidgetModule } | null>(null);
  const [settingsSheet, setSettingsSheet] = useState<{ openAt?: OpenAt } | null>(null);
  const [catalogSheet, setCatalogSheet] = useState<CatalogSheet | null>(null);
  const [notifCenter, setNotifCenter] = useState(false);
  const [closedAt, setClosedAt] = useState(0);

  const closeAll = useCallback(() => {
    setDialog(null);
    setMenu(null);
    setAbout(false);
    setPalette(null);
    setShortcuts(null);
    setSettingsSheet(null);
    setCatalogSheet(null);
    setNotifCenter(false);
    setClosedAt((serial) => serial + 1);
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const closeDialog = useCallback(() => {
    setSettingsSheet(null);
    setCatalogSheet(null);
    setDialog(null);
    setAbout(false);
  }, []);

  // Opening the palette retires its coach hint.
  const paletteOpen = palette !== null;
  useEffect(() => {
    if (paletteOpen) void firstrunStore().mutate((current) => (current.coachEverPalette === true ? current : { ...current, coachEverPalette: true }));
  }, [paletteOpen]);
  // Opening a widget's configuration retires the configuration hint.
  const configuring = dialog?.kind === "config";
  useEffect(() => {
    if (configuring) void firstrunStore().mutate((current) => (current.coachEverConfigured === true ? current : { ...current, coachEverConfigured: true }));
  }, [configuring]);

  const covered = dialog !== null || menu !== null || about || palette !== null || settingsSheet !== null || catalogSheet !== null || notifCenter;
  return {
    dialog,
    setDialog,
    menu,
    setMenu,
    about,
    setAbout,
    palette,
    setPalette,
    shortcuts,
    setShortcuts,
    settingsSheet,
    setSettingsSheet,
    catalogSheet,
    setCatalogSheet,
    notifCenter,
    setNotifCenter,
    closedAt,
    closeAll,
    closeMenu,
    closeDialog,
    covered,
  };
}
