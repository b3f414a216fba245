import { useEffect, useRef } from "react";
import { quitApp } from "../../commands/shell";
import { isEditableTarget } from "../../store";
import type { SpaceName } from "../../widgets/spaces";
import { handleUndoKey, widgetOfKey } from "../undo-keys";
import type { Overlays } from "./overlays";

const ignore = () => undefined;

export interface WindowKeys {
  // Onboarding covers the panel: no key of the panel applies.
  onboarding: boolean;
  menuOpen: boolean;
  paletteOpen: boolean;
  shortcutsOpen: boolean;
  dialogOpen: boolean;
  // A widget's configuration is among the dialogs; undo keys stay with it.
  configOpen: boolean;
  closeMenu: () => void;
  closePalette: () => void;
  closeShortcuts: () => void;
  closeDialog: () => void;
  hide: () => void;
  togglePalette: () => void;
  openSettings: () => void;
  // For the widget the key was meant for, when there is one.
  openShortcuts: (widgetId: string | null) => void;
  spaces: readonly { name: SpaceName }[];
  space: SpaceName;
  tabs: readonly { name: string }[];
  selectSpace: (name: SpaceName) => void;
  selectTab: (name: string) => void;
  // Whether a widget keeps an undo history.
  undoable: (widgetId: string) => boolean;
}

type OverlayKeys = Pick<
  WindowKeys,
  "menuOpen" | "paletteOpen" | "shortcutsOpen" | "dialogOpen" | "configOpen" | "closeMenu" | "closePalette" | "closeShortcuts" | "closeDialog" | "togglePalette"
>;

// What the keys know of the overlays open over the panel.
export function overlayKeys(overlays: Overlays): OverlayKeys {
  const { dialog, palette, setPalette } = overlays;
  return {
    menuOpen: overlays.menu !== null,
    paletteOpen: palette !== null,
    shortcutsOpen: overlays.shortcuts !== null,
    dialogOpen: dialog !== null || overlays.about || overlays.settingsSheet !== null || overlays.catalogSheet !== null || overlays.notifCenter,
    configOpen: dialog?.kind === "config" || overlays.settingsSheet !== null,
    closeMenu: overlays.closeMenu,
    closePalette: () => setPalette(null),
    closeShortcuts: () => overlays.setShortcuts(null),
    // The notification centre comes before the sheets and dialogs.
    closeDialog: () => (overlays.notifCenter ? overlays.setNotifCenter(false) : overlays.closeDialog()),
    togglePalette: () => setPalette((shown) => (shown ? null : { mode: "jump", query: "" })),
  };
}

// The popover's window-wide keys: Escape closes the topmost thing, then the
// popover; Ctrl+K the palette, Ctrl+, the settings, "?" the shortcuts sheet;
// Ctrl+Z / Ctrl+Shift+Z / Ctrl+Y a widget's data; Ctrl+Q quits, Ctrl+W hides,
// Ctrl+Shift+[ and ] step through the spaces and Ctrl+1…9 pick a tab.
export function useWindowKeys(keys: WindowKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    let pointer: { x: number; y: number } | null = null;
    const onPointer = (event: PointerEvent | MouseEvent) => (pointer = { x: event.clientX, y: event.clientY });
    const onKey = (event: KeyboardEvent) => {
      const k = latest.current;
      if (k.onboarding) return;
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (event.key === "Escape") {
        if (event.defaultPrevented) return;
        if (k.menuOpen) return k.closeMenu();
        if (k.paletteOpen) return k.closePalette();
        if (k.shortcutsOpen) return k.closeShortcuts();
        if (k.dialogOpen) return k.closeDialog();
        k.hide();
        return;
      }
      if (mod && !event.shiftKey && !event.altKey && key === "k") {
        event.preventDefault();
        k.togglePalette();
      } else if (mod && !event.shiftKey && event.key === ",") {
        event.preventDefault();
        if (k.paletteOpen) k.closePalette();
        k.openSettings();
      } else if (mod && (key === "z" || key === "y")) {
        if (k.paletteOpen || k.configOpen) return;
        const widget = widgetOfKey(event.target, pointer);
        handleUndoKey(event, widget !== null && k.undoable(widget) ? widget : null);
      } else if (event.key === "?" && !mod && !event.altKey) {
        if (isEditableTarget(event.target) || k.menuOpen || k.paletteOpen || k.shortcutsOpen || k.dialogOpen) return;
        event.preventDefault();
        k.openShortcuts(widgetOfKey(event.target, pointer));
      } else if (mod && !event.shiftKey && key === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      } else if (mod && !event.shiftKey && key === "w") {
        event.preventDefault();
        k.hide();
      } else if (mod && event.shiftKey && (event.code === "BracketLeft" || event.code === "BracketRight")) {
        event.preventDefault();
        if (k.spaces.length === 0) return;
        const at = Math.max(
          0,
          k.spaces.findIndex((s) => s.name === k.space),
        );
        const step = event.code === "BracketRight" ? 1 : -1;
        k.selectSpace(k.spaces[(at + step + k.spaces.length) % k.spaces.length]!.name);
      } else if (mod && !event.shiftKey && /^[1-9]$/.test(event.key)) {
        const tab = k.tabs[Number(event.key) - 1];
        if (tab === undefined) return;
        event.preventDefault();
        k.selectTab(tab.name);
      }
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointermove", onPointer, { passive: true });
    window.addEventListener("mousemove", onPointer, { passive: true });
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointermove", onPointer);
      window.removeEventListener("mousemove", onPointer);
    };
  }, []);
}
