import { describe, expect, it } from "vitest";
import type { WidgetModule } from "../widgets/types";
import {
  enabledWidgetIds,
  keepTabInView,
  markSeenToday,
  movedPinOut,
  pinOutsToRestore,
  resizedOpen,
  scrollToShow,
  tabBarPage,
  trayLaunchItems,
  trayMetricOf,
} from "./rules";
import { withPendingTab } from "./secondary-windows";

describe("scrolling a widget into view", () => {
  const view = { top: 100, bottom: 500 };
  it.each([
    ["above the view", { top: 40, bottom: 140 }, 1, -68],
    ["below the view", { top: 450, bottom: 600 }, 1, 108],
    ["taller than the view", { top: 300, bottom: 800 }, 1, 192],
    ["already in view", { top: 200, bottom: 300 }, 1, 0],
    ["zoomed page", { top: 900, bottom: 1100 }, 2, 308],
  ])("%s", (_name, section, zoom, delta) => {
    expect(scrollToShow(section, view, zoom)).toBe(delta);
  });
});

describe("widget-seen days", () => {
  const now = new Date(2026, 5, 10, 12).getTime();
  it("marks the shown widgets today and sets the first day once", () => {
    expect(markSeenToday(undefined, ["a"], now)).toEqual({ since: "2026-06-10", last: { a: "2026-06-10" } });
    expect(markSeenToday({ since: "2026-01-01", last: { a: "2026-06-09", b: "2026-06-10" } }, ["a", "b"], now)).toEqual({
      since: "2026-01-01",
      last: { a: "2026-06-10", b: "2026-06-10" },
    });
  });
  it("writes nothing when every shown widget is marked", () => {
    expect(markSeenToday({ since: "2026-01-01", last: { a: "2026-06-10" } }, ["a"], now)).toBeNull();
    expect(markSeenToday({}, [], now)).toBeNull();
  });
});

describe("tray pushes", () => {
  it.each([
    [{ version: 1 }, { metric: "off", fahrenheit: false }],
    [
      { version: 1, systemMonitor: true },
      { metric: "cpu", fahrenheit: false },
    ],
    [
      { version: 1, systemMonitor: true, trayMetric: "ram", tempUnit: "fahrenheit" as const },
      { metric: "ram", fahrenheit: true },
    ],
  ])("metric of %j", (config, expected) => {
    expect(trayMetricOf(config)).toEqual(expected);
  });

  it("lists only enabled, single-instance, detachable widgets, at most 12", () => {
    const modules = new Map(
      [
        { id: "a" },
        { id: "multi", multiInstance: true },
        { id: "fixed", detachable: false },
        { id: "off" },
        ...Array.from({ length: 14 }, (_, i) => ({ id: `w${i}` })),
      ].map((m) => [m.id, m] as const),
    );
    const recent = ["a", "multi", "fixed", "off", "gone", "a", ...Array.from({ length: 14 }, (_, i) => `w${i}`)];
    const items = trayLaunchItems(
      recent,
      (id) => modules.get(id),
      { disabledModules: ["off"] },
      (m) => m.id.toUpperCase(),
    );
    expect(items).toHaveLength(12);
    expect(items.slice(0, 2)).toEqual([
      ["a", "A"],
      ["w0", "W0"],
    ]);
  });
});

describe("pin-out memory", () => {
  it("restores enabled, detachable pin-out widgets that have an entry", () => {
    const modules = [{ id: "todo", headerPin: true }, { id: "plain" }, { id: "fixed", headerPin: true, detachable: false }, { id: "off", headerPin: true }];
    const restored = pinOutsToRestore({ todo: {}, plain: {}, fixed: {}, off: {} }, modules, { disabledModules: ["off"] });
    expect(restored.map((m) => m.id)).toEqual(["todo"]);
  });

  it.each([
    [
      { x: 10, y: 20 },
      { x: 10, y: 20, w: 300, h: 200 },
    ],
    [
      { x: 10, y: 20, w: 400 },
      { x: 10, y: 20, w: 300, h: 200 },
    ],
    [
      { x: 10, y: 20, w: 400, h: 500 },
      { x: 10, y: 20, w: 400, h: 500 },
    ],
  ])("a move of %j", (moved, expected) => {
    expect(movedPinOut({ x: 0, y: 0, w: 300, h: 200 }, moved)).toEqual(expected);
  });
});

describe("tab bar scrolling", () => {
  it("pages by the visible width less 40 px, at least 80", () => {
    expect(tabBarPage(300)).toBe(260);
    expect(tabBarPage(100)).toBe(80);
  });
  it.each([
    [{ left: 10, right: 50 }, 100, 0],
    [{ left: 150, right: 190 }, 100, 100],
    [{ left: 380, right: 420 }, 100, 248],
  ])("keeps %j in view", (tab, scrollLeft, expected) => {
    expect(keepTabInView(tab, scrollLeft, 200)).toBe(expected);
  });
});

describe("enabled widgets of the ping", () => {
  it("lists the available widgets not turned off, sorted", () => {
    const modules = ["timer", "notes", "calc"].map((id) => ({ id }) as WidgetModule);
    expect(enabledWidgetIds(modules, { disabledModules: ["calc"] })).toEqual(["notes", "timer"]);
  });
});

describe("a collapsed widget window resized by the user", () => {
  it.each([
    [true, 61, 36, true],
    [true, 60, 36, false],
    [false, 400, 36, false],
  ])("collapsed %s at %i px with a %i px header is open again: %s", (collapsed, height, head, expected) => {
    expect(resizedOpen(collapsed, height, head)).toBe(expected);
  });
});

describe("the catalog's pending tab", () => {
  it("is set for a user tab and removed when the catalog opens for no tab", () => {
    const device: { activeSpace?: string; pendingTab?: { tab: string; atMs: number } } = { activeSpace: "Dev" };
    expect(withPendingTab(device, "Work", 1000)).toEqual({ activeSpace: "Dev", pendingTab: { tab: "Work", atMs: 1000 } });
    expect(withPendingTab({ ...device, pendingTab: { tab: "Work", atMs: 1 } }, null, 1000)).toEqual({ activeSpace: "Dev" });
  });
});
