import { describe, expect, it, vi } from "vitest";
import { builtinModules } from "./builtins";
import {
  activeTabOf,
  dropInOrder,
  dropTarget,
  moveInOrder,
  moveTargets,
  purgeWidget,
  tabOfWidget,
  visibleSpaces,
  visibleTabs,
  widgetsOfTab,
  type Layout,
} from "./layout";
import { detachSize, launchSubmenu, isAgentExposed, setAgentExposed, sizeWorthSaving } from "./menu";
import { buildInstanceMenu, buildWidgetMenu, type WidgetMenuActions, type WidgetMenuState } from "./widget-menu";
import { ModuleRegistry, notificationSources } from "./registry";
import type { MenuEntry, MenuItem, WidgetModule } from "./types";

const builtins = builtinModules(() => {});
const byId = (id: string) => builtins.find((m) => m.id === id)!;
const plugin = (id: string, extra: Partial<WidgetModule> = {}): WidgetModule => ({
  id,
  name: id,
  icon: () => null,
  category: "dev",
  Component: () => null,
  ...extra,
});

describe("registry", () => {
  it("holds the 29 built-ins in order", () => {
    expect(builtins.map((m) => m.id)).toEqual([
      "todo",
      "tasks",
      "checklists",
      "pomodoro",
      "llmquota",
      "markdown",
      "launcher",
      "actions",
      "note",
      "countdown",
      "timer",
      "alarms",
      "calc",
      "converter",
      "library",
      "quicklinks",
      "devtools",
      "apitool",
      "fileinfo",
      "clipboard",
      "sysinfo",
      "sitemon",
      "calendar",
      "metrics",
      "news",
      "media",
      "sendto",
      "dino",
      "snake",
    ]);
  });

  // id, tab, lazy, window size, flags that must be present, flags that must be absent
  it.each([
    ["todo", "quick", true, [480, 620], ["headerPin", "notifications", "init", "statusItem", "agentActions"], ["Config", "menuActions"]],
    ["tasks", "productivity", true, [480, 560], ["notifications", "init", "statusItem", "menuActions", "agentActions"], ["headerPin", "Config"]],
    ["launcher", "quick", false, null, ["init", "statusItem", "agentActions", "platforms"], ["notifications"]],
    ["note", "quick", false, [520, 600], ["headerUndo", "init", "menuActions", "agentActions"], ["headerPin"]],
    ["countdown", "focus", true, [420, 560], ["notifications", "init"], []],
    ["alarms", "focus", true, null, ["init", "initWhileDisabled", "notifications"], ["window", "Config"]],
    ["library", "saved", true, [760, 560], ["HeaderActions", "agentActions"], []],
    ["sitemon", "info", true, [460, 520], ["init", "notifications"], ["agentActions", "Config"]],
    ["metrics", "dashboards", true, null, ["multiInstance", "onInstanceRenamed", "onInstanceRemoved"], ["agentActions"]],
    ["snake", "games", true, null, [], ["agentActions", "notifications"]],
  ] as const)("%s sits in %s with its flags", (id, tab, lazy, size, present, absent) => {
    const module = byId(id) as unknown as Record<string, unknown> & WidgetModule;
    expect(module.category).toBe(tab);
    expect(module.lazy).toBe(lazy);
    expect(module.nameKey).toBe(`${id}.name`);
    expect(module.window ? [module.window.width, module.window.height] : null).toEqual(size);
    for (const flag of present) expect(module[flag], flag).toBeDefined();
    for (const flag of absent) expect(module[flag], flag).toBeUndefined();
  });

  it("carries the stances, statuses and window bodies of the table", () => {
    expect(builtins.filter((m) => m.mcp === "disabled").map((m) => m.id)).toEqual(["actions", "apitool", "fileinfo", "clipboard", "media"]);
    expect(byId("sendto").mcp).toBe("blocked");
    expect(builtins.filter((m) => m.undoable === false).map((m) => m.id)).toEqual(["timer", "dino", "snake"]);
    expect(byId("launcher").statusItem?.align).toBe("right");
    expect(byId("sysinfo").window?.titleKey).toBe("sysinfo.windowTitle");
    expect(builtins.filter((m) => m.window?.Component).map((m) => m.id)).toEqual(["library", "media"]);
    expect(builtins.every((m) => m.detachable === undefined && m.privateSession === undefined)).toBe(true);
  });

  it("refuses a built-in id, replaces a plugin in place and filters by platform", () => {
    const registry = new ModuleRegistry(builtins, "desktop");
    const listener = vi.fn();
    registry.subscribe(listener);
    expect(() => registry.register(plugin("todo"))).toThrow('module id "todo" belongs to a built-in widget');
    registry.register(plugin("a"));
    registry.register(plugin("b"));
    registry.register(plugin("a", { name: "second" }));
    registry.register(plugin("phone", { platforms: ["mobile"] }));
    expect(
      registry
        .getAll()
        .slice(29)
        .map((m) => `${m.id}:${m.name}`),
    ).toEqual(["a:second", "b:b", "phone:phone"]);
    expect(registry.getAvailable().some((m) => m.id === "phone")).toBe(false);
    expect(registry.unregister("nope")).toBe(false);
    expect(registry.unregister("b")).toBe(true);
    expect(listener).toHaveBeenCalledTimes(5);
    expect(registry.isUndoable("dino")).toBe(false);
    expect(registry.isUndoable("todo")).toBe(true);
  });

  it("lists notification sources, a plugin's as soon as it is registered", () => {
    const registry = new ModuleRegistry(builtins, "desktop");
    registry.register(plugin("pinger", { notifications: true }));
    const ids = notificationSources(registry.getAvailable()).map((s) => s.id);
    expect(ids).toEqual(["todo", "tasks", "pomodoro", "countdown", "alarms", "sitemon", "news", "pinger", "timer", "agent"]);
    expect(notificationSources([], true).map((s) => s.id)).toEqual(["timer", "agent", "updater", "tray", "sendto"]);
  });
});

describe("layout", () => {
  it.each([
    [{}, plugin("p", { category: "nowhere" }), "others"],
    [{ moduleOverrides: { p: "gone" } }, plugin("p"), "dev"],
    [{ moduleOverrides: { p: "Mine" }, userTabs: [{ name: "Mine", space: "Dev" }] }, plugin("p"), "Mine"],
    [{ moduleOverrides: { p: "games" } }, plugin("p"), "games"],
  ] as [Layout, WidgetModule, string][])("placement %#", (layout, module, tab) => {
    expect(tabOfWidget(layout, module)).toBe(tab);
  });

  it("orders a tab's widgets by the saved order, the rest in registry order", () => {
    const layout: Layout = { widgetOrder: { quick: ["note", "ghost", "todo"] } };
    expect(widgetsOfTab(layout, builtins, "quick").map((m) => m.id)).toEqual(["note", "todo", "launcher"]);
  });

  it.each([
    [["a", "b", "c"], "c", "top", ["c", "a", "b"]],
    [["a", "b", "c"], "a", "bottom", ["b", "c", "a"]],
    [["a", "b", "c"], "b", "up", ["b", "a", "c"]],
    [["a", "b", "c"], "a", "up", ["a", "b", "c"]],
    [["a", "b", "c"], "c", "down", ["a", "b", "c"]],
  ] as const)("moving in %j: %s %s", (order, id, where, expected) => {
    expect(moveInOrder(order, id, where)).toEqual(expected);
  });

  it("drops a widget before or after another", () => {
    expect(dropInOrder(["a", "b", "c"], "a", "c", true)).toEqual(["b", "c", "a"]);
    expect(dropInOrder(["a", "b", "c"], "c", "a", false)).toEqual(["c", "a", "b"]);
  });

  it.each([
    ["Personal", ["quick", "calendar", "saved", "math", "finance", "share", "others", "Mine"]],
    ["Dev", ["dev", "info"]],
  ] as const)("the move dialog offers in %s: %j", (space, expected) => {
    expect(moveTargets({ userTabs: [{ name: "Mine", space: "Personal" }] }, space)).toEqual(expected);
  });

  // Sections a (0-100), b (110-210), c (220-320) on screen.
  const BOXES = [
    { id: "a", top: 0, height: 100 },
    { id: "b", top: 110, height: 100 },
    { id: "c", top: 220, height: 100 },
  ];
  it.each([
    ["the lower half of c", "a", 300, { over: "c", after: true }],
    ["the upper half of b", "c", 120, { over: "b", after: false }],
    ["above the stack", "c", -40, { over: "a", after: false }],
    ["below the stack", "a", 900, { over: "c", after: true }],
    ["the gap under a", "c", 104, { over: "a", after: true }],
    ["its own section", "b", 150, null],
  ])("a widget dragged over %s lands %j", (_where, dragged, y, expected) => {
    expect(dropTarget(BOXES, dragged, y)).toEqual(expected);
  });

  it("shows only tabs with an enabled widget, quick first, hidden ones only while revealing", () => {
    const layout: Layout = {
      disabledModules: ["calc", "converter"],
      hiddenTabs: ["saved"],
      tabOrder: ["share", "calendar"],
      userTabs: [{ name: "Mine", space: "Personal" }],
    };
    expect(visibleTabs(layout, "Personal", builtins, false).map((t) => t.name)).toEqual(["quick", "share", "calendar", "Mine"]);
    expect(visibleTabs(layout, "Personal", builtins, true).map((t) => `${t.name}${t.hidden ? "*" : ""}`)).toEqual([
      "quick",
      "share",
      "calendar",
      "saved*",
      "Mine",
    ]);
    expect(activeTabOf(null, visibleTabs(layout, "Personal", builtins, false))).toBe("share");
    expect(activeTabOf("gone", [])).toBeNull();
  });

  it("keeps the saved space order and drops hidden spaces", () => {
    const layout: Layout = { spaceOrder: ["Dev", "Bogus", "Dev"], hiddenSpaces: ["Ocio"] };
    expect(visibleSpaces(layout, false).map((s) => s.name)).toEqual(["Dev", "Personal", "Productivity", "Business"]);
  });

  it("purges an uninstalled widget, and returns the very same value when it appears nowhere", () => {
    const layout: Layout = {
      disabledModules: ["p", "x"],
      collapsedWidgets: ["p"],
      moduleOverrides: { p: "dev", q: "dev" },
      widgetOrder: { dev: ["p", "q"] },
    };
    expect(purgeWidget(layout, "p")).toEqual({
      disabledModules: ["x"],
      collapsedWidgets: [],
      moduleOverrides: { q: "dev" },
      widgetOrder: { dev: ["q"] },
    });
    expect(purgeWidget(layout, "absent")).toBe(layout);
  });
});

describe("widget menu", () => {
  const state: WidgetMenuState = {
    collapsible: true,
    collapsed: false,
    collapsibleCount: 3,
    allCollapsed: false,
    index: 0,
    count: 3,
    inWindow: false,
    poppedOut: false,
    canUndo: false,
    canRedo: false,
    moved: false,
    mcpExposed: true,
    desktop: true,
  };
  const t = (key: string) => key;
  const text = { t, tn: (key: string) => key };

  function actionsSpy(): WidgetMenuActions & Record<string, ReturnType<typeof vi.fn>> {
    return new Proxy({} as Record<string, ReturnType<typeof vi.fn>>, {
      get: (target, name: string) => (target[name] ??= vi.fn()),
    }) as WidgetMenuActions & Record<string, ReturnType<typeof vi.fn>>;
  }

  function flatten(entries: MenuEntry[]): MenuItem[] {
    return entries.flatMap((entry) => (entry === "separator" ? [] : [entry, ...flatten(entry.submenu ?? [])]));
  }
  const find = (entries: MenuEntry[], key: string) => flatten(entries).find((e) => e.key === key);

  it("lists the entries in order, with the module's own after Configure and the launch submenu last", () => {
    const launch = launchSubmenu(t, [], { search: vi.fn(), launch: vi.fn() });
    const menu = buildWidgetMenu({ ...byId("tasks"), Config: () => null }, state, actionsSpy(), text, launch);
    const top = menu.map((e) => (e === "separator" ? "---" : e.key));
    expect(top).toEqual(["configure", "undo", "info", "data", "---", "organize", "view", "---", "launch"]);
    expect(buildWidgetMenu(byId("tasks"), state, actionsSpy(), text).map((e) => (e === "separator" ? "---" : e.key))[0]).toBe("undo");
  });

  it("offers search and at most six recent widgets to launch", () => {
    const actions = { search: vi.fn(), launch: vi.fn() };
    const recents = Array.from({ length: 8 }, (_, i): [string, string] => [`w${i}`, `W${i}`]);
    const keys = (recents: [string, string][]) => (launchSubmenu(t, recents, actions).submenu ?? []).map((e) => (e === "separator" ? "---" : e.key));
    expect(keys([])).toEqual(["launch-search"]);
    expect(keys(recents)).toEqual(["launch-search", "---", "launch:w0", "launch:w1", "launch:w2", "launch:w3", "launch:w4", "launch:w5"]);
    const item = launchSubmenu(t, recents, actions).submenu!.find((e) => e !== "separator" && e.key === "launch:w2");
    (item as MenuItem).onSelect?.();
    expect(actions.launch).toHaveBeenCalledWith("w2");
  });

  it.each([
    ["move-top", { index: 0 }, "app.moveTopAlready", true],
    ["move-top", { index: 1 }, "app.moveTop", false],
    ["move-bottom", { index: 2 }, "app.moveBottomAlready", true],
    ["undo", { canUndo: true }, "app.undo", false],
    ["undo", {}, "app.undoNothing", true],
    ["detach", { inWindow: true }, "app.detachInWindow", true],
    ["collapse", { collapsed: true }, "app.expand", false],
    ["collapse-all", { allCollapsed: true }, "app.expandAll", false],
    ["mcp", { mcpExposed: false }, "app.mcpShow", false],
  ] as const)("%s with %j reads %s", (key, patch, label, disabled) => {
    const entry = find(buildWidgetMenu(byId("todo"), { ...state, ...patch }, actionsSpy(), text), key);
    expect(entry?.label).toBe(label);
    expect(entry?.disabled === true).toBe(disabled);
    // Entries with a hint text carry it as their tooltip; "…Already" ones have none.
    expect(entry?.title).toBe(label.endsWith("Already") ? undefined : `${label}Hint`);
  });

  it("disables what the module opts out of", () => {
    const module = { ...byId("dino"), detachable: false, privateSession: false };
    const menu = buildWidgetMenu(module, state, actionsSpy(), text);
    expect(find(menu, "undo")).toMatchObject({ label: "app.undoUnsupported", disabled: true });
    expect(find(menu, "detach")).toMatchObject({ label: "app.detachUnsupported", disabled: true });
    expect(find(menu, "private")).toMatchObject({ label: "privateSession.unsupported", disabled: true });
    expect(find(menu, "mcp")).toBeUndefined();
    expect(find(menu, "window")).toBeUndefined();
  });

  it.each([
    [
      { canUndo: true, canRedo: true },
      [
        ["undo", "app.undo", false],
        ["redo", "app.redo", false],
      ],
    ],
    [{ canUndo: false, canRedo: false }, [["undo", "app.undoNothing", true]]],
  ] as const)("offers a widget's own undo history with %j, whatever the stores' say", (status, expected) => {
    const own = { status: () => status, undo: vi.fn(), redo: vi.fn() };
    const actions = actionsSpy();
    const menu = buildWidgetMenu({ ...byId("dino"), ownUndo: own }, { ...state, canUndo: !status.canUndo, canRedo: false }, actions, text);
    const undoEntries = flatten(menu).filter((entry) => entry.key === "undo" || entry.key === "redo");
    expect(undoEntries.map((entry) => [entry.key, entry.label, entry.disabled === true])).toEqual(expected);
    for (const entry of undoEntries) entry.onSelect?.();
    expect([own.undo.mock.calls.length, own.redo.mock.calls.length]).toEqual(status.canUndo ? [1, 1] : [0, 0]);
    expect(actions.undo).not.toHaveBeenCalled();
  });

  it("runs the action of the entry chosen", () => {
    const actions = actionsSpy();
    const menu = buildWidgetMenu(byId("todo"), { ...state, index: 1, moved: true }, actions, text);
    for (const key of ["move-top", "move-bottom", "remove", "window", "detach", "reload", "move-original", "mcp"]) find(menu, key)?.onSelect?.();
    for (const name of ["moveTop", "moveBottom", "removeFromBar", "openWindow", "detach", "reload", "moveToOriginal", "toggleMcp"]) {
      expect(actions[name], name).toHaveBeenCalledTimes(1);
    }
    expect(find(menu, "remove")?.danger).toBe(true);
  });

  it("has no organize moves in a tab of one, and no move-to-tab for instances", () => {
    const single = buildWidgetMenu(byId("metrics"), { ...state, count: 1 }, actionsSpy(), text);
    expect(find(single, "move-top")).toBeUndefined();
    expect(find(single, "move-tab")).toBeUndefined();
  });
});

describe("instance menu", () => {
  const text = { t: (key: string) => key, tn: (key: string) => key, instance: "Sales" };
  const labels = (entries: MenuEntry[]) => entries.map((e) => (e === "separator" ? "---" : e.label));
  const actions = () => ({ rename: vi.fn(), openWindow: vi.fn(), reload: vi.fn(), remove: vi.fn() });

  it.each([
    [{ desktop: true, inWindow: false }, ["app.renameWidget", "app.openWindow", "own: Sales", "app.reload", "app.removeWidget"]],
    [{ desktop: true, inWindow: true }, ["app.renameWidget", "app.bringToFront", "own: Sales", "app.reload", "app.removeWidget"]],
    [{ desktop: false, inWindow: false }, ["app.renameWidget", "own: Sales", "app.reload", "app.removeWidget"]],
  ])("with %j lists %j, the module's entries asked for with the instance", (state, expected) => {
    const module = { menuActions: (context: { instance?: string }) => [{ key: "own", label: `own: ${context.instance}` }] };
    expect(labels(buildInstanceMenu(module, state, actions(), text))).toEqual(expected);
  });

  it("runs the chosen entry and marks removal dangerous", () => {
    const spies = actions();
    const menu = buildInstanceMenu({}, { desktop: true, inWindow: false }, spies, text) as MenuItem[];
    for (const entry of menu) entry.onSelect?.();
    for (const spy of Object.values(spies)) expect(spy).toHaveBeenCalledTimes(1);
    expect(menu.at(-1)).toMatchObject({ key: "remove", danger: true });
  });
});

describe("assistant visibility", () => {
  it.each([
    [undefined, {}, true],
    [undefined, { mcpDisabledModules: ["w"] }, false],
    ["disabled", {}, false],
    ["disabled", { mcpEnabledModules: ["w"] }, true],
    ["blocked", { mcpEnabledModules: ["w"] }, false],
  ] as const)("stance %s with %j", (mcp, lists, exposed) => {
    expect(isAgentExposed(mcp === undefined ? { id: "w" } : { id: "w", mcp }, lists)).toBe(exposed);
  });

  it("toggles the list that belongs to the stance", () => {
    expect(setAgentExposed({ id: "w" }, {}, false)).toEqual({ mcpDisabledModules: ["w"], mcpEnabledModules: [] });
    expect(setAgentExposed({ id: "w", mcp: "disabled" }, {}, true)).toEqual({ mcpDisabledModules: [], mcpEnabledModules: ["w"] });
    expect(setAgentExposed({ id: "w", mcp: "disabled" }, { mcpEnabledModules: ["w"] }, false).mcpEnabledModules).toEqual([]);
  });
});

describe("sizes", () => {
  it.each([
    [null, undefined, undefined, { width: 380, height: 420, origin: "default" }],
    [null, { w: 300, h: 200 }, undefined, { width: 328, height: 264, origin: "remembered" }],
    [{ w: 300, h: 200 }, { w: 10, h: 10 }, undefined, { width: 328, height: 264, origin: "live" }],
    [null, undefined, { width: 480, height: 620 }, { width: 480, height: 620, origin: "declared" }],
  ] as const)("detach size %#", (live, remembered, declared, expected) => {
    expect(detachSize(live, remembered, declared)).toEqual(expected);
  });

  it.each([
    [undefined, { w: 4001, h: 10 }, false],
    [{ w: 100, h: 100 }, { w: 101, h: 100 }, false],
    [{ w: 100, h: 100 }, { w: 102, h: 100 }, true],
    [undefined, { w: 50, h: 60 }, true],
    [undefined, { w: Number.NaN, h: 60 }, false],
  ] as const)("saving %j → %j", (saved, next, worth) => {
    expect(sizeWorthSaving(saved, next)).toBe(worth);
  });
});
