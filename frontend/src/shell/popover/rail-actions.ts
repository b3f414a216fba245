import { MoreHorizontal, Pin, Search, Settings, Store } from "../../ui/lucide";
import type { Translator } from "../../i18n";
import type { MenuEntry } from "../../widgets/types";
import { openSettings } from "../secondary-windows";
import type { RailAction } from "./Rails";

export interface RailActionsInput {
  t: Translator["t"];
  theme: string;
  docked: boolean;
  pinned: boolean;
  togglePin: () => void;
  search: () => void;
  catalog: () => void;
  appMenuEntries: () => Promise<MenuEntry[]>;
  openMenu: (x: number, y: number, entries: MenuEntry[]) => void;
}

export interface RailActions {
  search: RailAction;
  pin: RailAction;
  more: RailAction;
  catalog: RailAction;
  settings: RailAction;
}

// The buttons of the rails' action rows. The "···" menu opens under its
// button, or beside it at the docked rail's edge.
export function railActions({ t, theme, docked, pinned, togglePin, search, catalog, appMenuEntries, openMenu }: RailActionsInput): RailActions {
  return {
    search: { key: "search", icon: Search, label: t("command.title"), onClick: search },
    pin: { key: "pin", icon: Pin, label: t("app.pin.aria"), pressed: pinned, onClick: togglePin },
    more: {
      key: "more",
      icon: MoreHorizontal,
      label: t("app.overflow.title"),
      onClick: (event) => {
        const box = event.currentTarget.getBoundingClientRect();
        void appMenuEntries().then((entries) => openMenu(docked ? box.right : box.left, docked ? box.top : box.bottom, entries));
      },
    },
    catalog: { key: "catalog", icon: Store, label: t("app.openCatalog"), onClick: catalog },
    settings: { key: "settings", icon: Settings, label: t("app.settings"), onClick: () => openSettings(t, theme) },
  };
}
