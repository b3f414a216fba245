import type { Translator } from "../../i18n";
import type { MenuItem } from "../../widgets/types";
import { isBuiltinTab } from "../../widgets/spaces";
import { setIfFlag } from "../../widgets/layout";
import { layoutStore } from "../stores";
import { announce } from "../toast";

type T = Translator["t"];
export type Hideable = "tab" | "space";

// The layout list and the text keys of hiding a tab or a space.
const HIDING = {
  tab: {
    field: "hiddenTabs",
    hide: "app.hideTab",
    hideHint: "app.hideTabHint",
    last: "app.hideTabLast",
    unhide: "app.unhideTab",
    unhideHint: "app.unhideTabHint",
    toast: "app.hiddenTabToast",
  },
  space: {
    field: "hiddenSpaces",
    hide: "app.hideSpace",
    hideHint: "app.hideSpaceHint",
    last: "app.hideSpaceLast",
    unhide: "app.unhideSpace",
    unhideHint: "app.unhideSpaceHint",
    toast: "app.hiddenSpaceToast",
  },
} as const;

export function tabLabel(t: T, name: string): string {
  return isBuiltinTab(name) ? t(`tabs.${name}`) : name;
}

export function tabTip(t: T, name: string): string {
  if (!isBuiltinTab(name)) return name;
  const tip = t(`tabTips.${name}`);
  return tip === `tabTips.${name}` || tip === "" ? tabLabel(t, name) : tip;
}

export function hideableLabel(t: T, kind: Hideable, name: string): string {
  return kind === "tab" ? tabLabel(t, name) : t(`spaces.${name}`);
}

// The menu item that hides a tab or a space (with an undo toast), or brings a
// hidden one back. The last visible one cannot be hidden.
export function hideEntry(t: T, kind: Hideable, name: string, hidden: boolean, onlyOne: boolean): MenuItem {
  const keys = HIDING[kind];
  const label = hideableLabel(t, kind, name);
  const setHidden = (on: boolean) => void layoutStore().mutate((value) => ({ ...value, [keys.field]: setIfFlag(value[keys.field], name, on) }));
  if (hidden) return { key: "unhide", label: t(keys.unhide), title: t(keys.unhideHint), onSelect: () => setHidden(false) };
  return {
    key: "hide",
    label: t(keys.hide),
    disabled: onlyOne,
    title: t(onlyOne ? keys.last : keys.hideHint),
    onSelect: () => {
      setHidden(true);
      announce((tt) => ({
        message: tt(keys.toast, { [kind]: label }),
        action: { label: tt("app.removedUndo"), run: () => setHidden(false) },
      }));
    },
  };
}
