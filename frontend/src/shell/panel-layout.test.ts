import { describe, expect, it } from "vitest";
import {
  availableModes,
  clickDockTab,
  cycleTipKey,
  DOCK_CLOSED,
  isDockDoubleClick,
  nextMode,
  restoredLayout,
  selectDockSpace,
  toggleDockList,
  type DockNav,
  type PanelMode,
} from "./panel-layout";

describe("panel layouts", () => {
  it.each([
    ["normal", true, true, "right-edge"],
    ["right-edge", true, true, "compact-rail"],
    ["compact-rail", true, true, "normal"],
    // Docking disabled in the settings: normal and compact only.
    ["normal", false, true, "compact-rail"],
    ["compact-rail", false, true, "normal"],
    // Off the desktop there is no compact rail.
    ["right-edge", true, false, "normal"],
    ["normal", false, false, "normal"],
  ] as const)("from %s (docking %s, desktop %s) the logo goes to %s", (current, docking, desktop, expected) => {
    expect(nextMode(current, availableModes(docking, desktop))).toBe(expected);
  });

  it.each([
    ["right-edge", "app.rightEdge.enter"],
    ["compact-rail", "app.compactRail.enter"],
    ["normal", "app.rightEdge.exit"],
  ] as const)("the logo's tooltip towards %s is %s", (target: PanelMode, key) => {
    expect(cycleTipKey(target)).toBe(key);
  });

  it.each([
    ["nothing saved", {}, true, { mode: "normal", collapsed: false, dock: null }],
    ["the compact rail", { compactRail: true }, true, { mode: "compact-rail", collapsed: false, dock: null }],
    ["a dock from the last run tells only the flag", { rightEdge: true, dockAtLaunch: false }, true, { mode: "right-edge", collapsed: false, dock: "flag" }],
    ["dock at every start docks fully", { dockAtLaunch: true, rightEdgeCollapsed: true }, true, { mode: "right-edge", collapsed: true, dock: "full" }],
    [
      "a saved dock while docking is disabled",
      { rightEdge: true, compactRail: true, rightEdgeCollapsed: true },
      false,
      { mode: "compact-rail", collapsed: false, dock: null },
    ],
  ] as const)("restores %s", (_name, saved, docking, expected) => {
    expect(restoredLayout(saved, docking, true)).toEqual(expected);
  });
});

describe("docked rail navigation", () => {
  const open: DockNav = { space: "Personal", tab: "quick", listing: null };

  it("opens a space with no tab, and closes it when it is the open one", () => {
    expect(selectDockSpace(DOCK_CLOSED, "Dev")).toEqual({ space: "Dev", tab: null, listing: null });
    expect(selectDockSpace({ space: "Dev", tab: "dev", listing: "dev" }, "Personal")).toEqual({ space: "Personal", tab: null, listing: null });
    expect(selectDockSpace(open, "Personal")).toEqual(DOCK_CLOSED);
  });

  it.each([
    ["opens another tab and folds another tab's list", { ...open, listing: "saved" }, "calendar", { space: "Personal", tab: "calendar", listing: null }],
    ["closes the open tab", open, "quick", { space: "Personal", tab: null, listing: null }],
    ["keeps the list of the tab clicked", { ...open, listing: "calendar" }, "calendar", { space: "Personal", tab: "calendar", listing: "calendar" }],
  ])("a click %s", (_name, nav, tab, expected) => {
    expect(clickDockTab(nav, tab)).toEqual(expected);
  });

  it("a double click lists a tab's widgets without closing the open tab", () => {
    expect(toggleDockList(open, "calendar")).toEqual({ space: "Personal", tab: "quick", listing: "calendar" });
    expect(toggleDockList({ ...open, listing: "calendar" }, "calendar")).toEqual(open);
  });

  it.each([
    ["second click soon and close by", { tab: "a", at: 1000, x: 10, y: 10 }, { tab: "a", at: 1450, x: 14, y: 14 }, 1, true],
    ["too late", { tab: "a", at: 1000, x: 10, y: 10 }, { tab: "a", at: 1451, x: 10, y: 10 }, 1, false],
    ["too far", { tab: "a", at: 1000, x: 10, y: 10 }, { tab: "a", at: 1100, x: 17, y: 10 }, 1, false],
    ["another tab", { tab: "a", at: 1000, x: 10, y: 10 }, { tab: "b", at: 1100, x: 10, y: 10 }, 1, false],
    ["the event's own second click", null, { tab: "a", at: 1000, x: 10, y: 10 }, 2, true],
  ])("%s", (_name, previous, press, detail, expected) => {
    expect(isDockDoubleClick(previous, press, detail)).toBe(expected);
  });
});
