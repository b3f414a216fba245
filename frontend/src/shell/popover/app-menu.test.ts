import { describe, expect, it, vi } from "vitest";
import type { MenuEntry, MenuItem } from "../../widgets/types";
import { appMenuItems, formatHotkey, menuEntries, paletteActions, recordHotkey, SEARCH_WORDS, type AppMenuContext } from "./app-menu";

const t = (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key);

function context(extra: Partial<AppMenuContext> = {}): AppMenuContext {
  const noop = () => undefined;
  return {
    t,
    tn: (key, n) => `${key} ${n}`,
    desktop: true,
    docked: false,
    dockingAllowed: true,
    compact: false,
    theme: null,
    accent: "blue",
    hiddenSpaces: [],
    hiddenTabs: [],
    revealHidden: false,
    collapsibleCount: 0,
    allCollapsed: false,
    unseenNotifications: 0,
    launchSubmenu: [],
    setTheme: noop,
    setAccent: noop,
    openAppearance: noop,
    unhideSpace: noop,
    unhideTab: noop,
    toggleRevealHidden: noop,
    openCatalog: noop,
    newTab: noop,
    openSettings: noop,
    openShortcuts: noop,
    quit: noop,
    ...extra,
  };
}

const keys = (entries: MenuEntry[]) => entries.map((entry) => (entry === "separator" ? "|" : entry.key));

describe("application menu", () => {
  it("holds only entries that do something here, in sections", () => {
    expect(keys(menuEntries(appMenuItems(context())))).toEqual(["theme", "|", "launch", "catalog", "newTab", "|", "settings", "shortcuts", "|", "quit"]);
  });

  it("offers the docked rail a way back to the popover", () => {
    const leaveDocked = vi.fn();
    const items = appMenuItems(context({ docked: true, enterDocked: () => undefined, leaveDocked }));
    const back = items.find((item) => item.id === "rail");
    expect(back?.label).toBe("app.rightEdge.exit");
    back?.run?.();
    expect(leaveDocked).toHaveBeenCalledOnce();
    expect(appMenuItems(context({ leaveDocked })).some((item) => item.id === "rail")).toBe(false);
  });

  it("adds the plugged-in parts and their conditions", () => {
    const noop = () => undefined;
    const all = context({
      enterDocked: noop,
      toggleCompact: noop,
      toggleCollapseAll: noop,
      openNotifications: noop,
      openIcs: noop,
      startTour: noop,
      openSupport: noop,
      openAbout: noop,
      hiddenSpaces: ["Dev"],
      collapsibleCount: 2,
      unseenNotifications: 3,
    });
    const items = appMenuItems(all);
    expect(keys(menuEntries(items))).toEqual([
      "theme",
      "rail",
      "compact",
      "unhide",
      "collapseAll",
      "|",
      "launch",
      "notifs",
      "ics",
      "catalog",
      "newTab",
      "|",
      "settings",
      "tour",
      "shortcuts",
      "support",
      "about",
      "|",
      "quit",
    ]);
    expect(items.find((item) => item.id === "notifs")!.label).toBe("notifCenter.openUnread 3");
    expect(keys(menuEntries(appMenuItems({ ...all, docked: true })))).toEqual([
      "theme",
      "unhide",
      "collapseAll",
      "|",
      "launch",
      "notifs",
      "ics",
      "catalog",
      "|",
      "shortcuts",
      "support",
      "about",
      "|",
      "quit",
    ]);
    expect(keys(menuEntries(appMenuItems({ ...all, desktop: false, collapsibleCount: 1, dockingAllowed: false })))).toEqual([
      "theme",
      "unhide",
      "|",
      "launch",
      "notifs",
      "catalog",
      "newTab",
      "|",
      "settings",
      "tour",
      "shortcuts",
      "support",
      "about",
    ]);
  });

  it("checks the current theme and accent and writes the picked one", () => {
    const setTheme = vi.fn();
    const setAccent = vi.fn();
    const theme = appMenuItems(context({ theme: "dark", accent: "red", setTheme, setAccent })).find((item) => item.id === "theme")!;
    const entries = theme.submenu!.filter((entry): entry is MenuItem => entry !== "separator");
    expect(entries.map((entry) => [entry.key, entry.checked ?? false])).toEqual([
      ["theme:light", false],
      ["theme:dark", true],
      ["theme:system", false],
      ["accent:blue", false],
      ["accent:red", true],
      ["appearance:more", false],
    ]);
    entries[2]!.onSelect!();
    entries[3]!.onSelect!();
    expect(setTheme).toHaveBeenCalledWith(null);
    expect(setAccent).toHaveBeenCalledWith("blue");
  });

  it("lists hidden spaces, then tabs, then the reveal toggle", () => {
    const unhideTab = vi.fn();
    const unhide = appMenuItems(context({ hiddenSpaces: ["Dev"], hiddenTabs: [{ key: "math", label: "Math" }], revealHidden: true, unhideTab })).find(
      (item) => item.id === "unhide",
    )!;
    expect(unhide.label).toBe('app.unhideMenu {"n":2}');
    expect(keys(unhide.submenu!)).toEqual(["space:Dev", "tab:math", "|", "revealHidden"]);
    expect((unhide.submenu![3] as MenuItem).label).toBe("app.hideHidden");
    (unhide.submenu![1] as MenuItem).onSelect!();
    expect(unhideTab).toHaveBeenCalledWith("math");
  });

  it("makes the searchable entries palette actions with their words", () => {
    const openShortcuts = vi.fn();
    const actions = paletteActions(appMenuItems(context({ openShortcuts })));
    expect(actions.map((action) => [action.id, action.kind, action.altNames])).toEqual([["action:shortcuts", "action", [...SEARCH_WORDS.shortcuts]]]);
    actions[0]!.run!();
    expect(openShortcuts).toHaveBeenCalledTimes(1);
  });
});

describe("hotkeys", () => {
  it.each([
    ["ctrl+alt+super+KeyW", "Ctrl+Alt+Super+W"],
    ["alt+Digit5", "Alt+5"],
    ["Control+Option+Shift+Meta+F5", "Ctrl+Alt+Shift+Super+F5"],
    ["cmd+command+Space", "Super+Super+Space"],
    ["ctrl+KeyWide", "Ctrl+KeyWide"],
  ])("%s shows %s", (stored, shown) => {
    expect(formatHotkey(stored)).toBe(shown);
  });

  const press = (code: string, mods: { ctrlKey?: boolean; altKey?: boolean; shiftKey?: boolean; metaKey?: boolean } = {}) => ({
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    code,
    ...mods,
  });
  it.each([
    [press("KeyN", { metaKey: true, shiftKey: true, ctrlKey: true, altKey: true }), "ctrl+alt+shift+super+KeyN"],
    [press("Digit5", { altKey: true }), "alt+Digit5"],
    [press("KeyN"), null],
    [press("ShiftLeft", { shiftKey: true }), null],
    [press("ControlRight", { ctrlKey: true }), null],
  ])("records %o as %s", (event, stored) => {
    expect(recordHotkey(event)).toBe(stored);
  });
});
