import { quitApp } from "../../commands/shell";
import type { Translator } from "../../i18n";
import { CURRENT_PLATFORM } from "../../lib/platform";
import { appConfigStore, type AppConfig } from "../../records";
import { configAccent, configTheme } from "../../records/app-config";
import { setIfFlag } from "../../widgets/layout";
import type { MenuEntry } from "../../widgets/types";
import { layoutStore } from "../stores";
import type { AppMenuContext } from "./app-menu";
import { tabLabel } from "./hiding";

// What the application menu can do in this render of the panel.

const ignore = () => undefined;

export interface MenuContextInput {
  t: Translator["t"];
  tn: Translator["tn"];
  config: AppConfig;
  hiddenSpaces: readonly string[];
  hiddenTabs: readonly string[];
  docked: boolean;
  compact: boolean;
  revealHidden: boolean;
  toggleRevealHidden: () => void;
  // The collapsible widgets of the tab shown and whether all are collapsed.
  collapsible: readonly string[];
  allCollapsed: boolean;
  toggleCollapseAll: () => void;
  unseenNotifications: number;
  launchSubmenu: MenuEntry[];
  openSettings: (openAt?: { pane: string; setting: string }) => void;
  openCatalog: () => void;
  newTab: () => void;
  openShortcuts: () => void;
  openNotifications: () => void;
  openAbout: () => void;
  openSupport: () => void;
  enterDocked: () => void;
  leaveDocked: () => void;
  toggleCompact: () => void;
}

function without(value: AppConfig, key: "theme" | "accent"): AppConfig {
  const { [key]: _old, ...rest } = value;
  void _old;
  return rest;
}

export function menuContextOf(input: MenuContextInput): AppMenuContext {
  const { t, config } = input;
  const setHidden = (field: "hiddenTabs" | "hiddenSpaces", name: string) =>
    void layoutStore().mutate((value) => ({ ...value, [field]: setIfFlag(value[field], name, false) }));
  return {
    t,
    tn: input.tn,
    desktop: CURRENT_PLATFORM === "desktop",
    docked: input.docked,
    dockingAllowed: config.rightEdgeDisabled !== true,
    compact: input.compact,
    theme: configTheme(config),
    accent: configAccent(config),
    hiddenSpaces: input.hiddenSpaces,
    hiddenTabs: input.hiddenTabs.map((name) => ({ key: name, label: tabLabel(t, name) })),
    revealHidden: input.revealHidden,
    collapsibleCount: input.collapsible.length,
    allCollapsed: input.allCollapsed,
    unseenNotifications: input.unseenNotifications,
    launchSubmenu: input.launchSubmenu,
    setTheme: (next) => void appConfigStore().mutate((value) => (next === null ? without(value, "theme") : { ...value, theme: next })),
    setAccent: (next) => void appConfigStore().mutate((value) => (next === "blue" ? without(value, "accent") : { ...value, accent: next })),
    openAppearance: () => input.openSettings({ pane: "prefs", setting: "appearance" }),
    unhideSpace: (name) => setHidden("hiddenSpaces", name),
    unhideTab: (name) => setHidden("hiddenTabs", name),
    toggleRevealHidden: input.toggleRevealHidden,
    toggleCollapseAll: input.toggleCollapseAll,
    openCatalog: input.openCatalog,
    newTab: input.newTab,
    openSettings: () => input.openSettings(),
    openShortcuts: input.openShortcuts,
    openNotifications: input.openNotifications,
    startTour: () => window.dispatchEvent(new Event("trovane:start-tour")),
    openSupport: input.openSupport,
    openAbout: input.openAbout,
    enterDocked: input.enterDocked,
    leaveDocked: input.leaveDocked,
    toggleCompact: input.toggleCompact,
    openIcs: () => void import("../ics/intake").then((unit) => unit.openIcsFromPicker(t)),
    quit: () => void quitApp("menu").catch(ignore),
  };
}
