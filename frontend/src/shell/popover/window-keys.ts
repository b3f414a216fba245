import { useEffect } from "react";
import { quitApp } from "../../commands/shell";
import type { SpaceName } from "../../widgets/spaces";

const ignore = () => undefined;

export interface WindowKeys {
  menuOpen: boolean;
  dialogOpen: boolean;
  closeMenu: () => void;
  closeDialog: () => void;
  hide: () => void;
  spaces: readonly { name: SpaceName }[];
  space: SpaceName;
  tabs: readonly { name: string }[];
  selectSpace: (name: SpaceName) => void;
  selectTab: (name: string) => void;
}

// The popover's window-wide keys: Escape closes the menu, then the dialog,
// then the popover; Ctrl+Q quits, Ctrl+W hides, Ctrl+Shift+[ and ] step
// through the spaces and Ctrl+1…9 pick a tab.
export function useWindowKeys(keys: WindowKeys): void {
  const { menuOpen, dialogOpen, closeMenu, closeDialog, hide, spaces, space, tabs, selectSpace, selectTab } = keys;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = event.ctrlKey || event.metaKey;
      if (event.key === "Escape") {
        if (event.defaultPrevented) return;
        if (menuOpen) return closeMenu();
        if (dialogOpen) return closeDialog();
        hide();
        return;
      }
      if (mod && !event.shiftKey && event.key.toLowerCase() === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      } else if (mod && !event.shiftKey && event.key.toLowerCase() === "w") {
        event.preventDefault();
        hide();
      } else if (mod && event.shiftKey && (event.code === "BracketLeft" || event.code === "BracketRight")) {
        event.preventDefault();
        if (spaces.length === 0) return;
        const at = Math.max(
          0,
          spaces.findIndex((s) => s.name === space),
        );
        const step = event.code === "BracketRight" ? 1 : -1;
        selectSpace(spaces[(at + step + spaces.length) % spaces.length]!.name);
      } else if (mod && !event.shiftKey && /^[1-9]$/.test(event.key)) {
        const tab = tabs[Number(event.key) - 1];
        if (tab === undefined) return;
        event.preventDefault();
        selectTab(tab.name);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menuOpen, dialogOpen, closeMenu, closeDialog, hide, spaces, space, tabs, selectSpace, selectTab]);
}
