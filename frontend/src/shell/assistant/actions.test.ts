import { describe, expect, it, vi } from "vitest";
import type { Layout } from "../../widgets/layout";
import type { WidgetModule } from "../../widgets/types";
import { agentActionProblems, AgentRegistry } from "../../widgets/agent";
import {
  catalogRelevance,
  isNewerVersion,
  revealWidget,
  SHELL_WIDGET_ID,
  SHELL_WIDGET_NAME,
  shellActions,
  type CatalogWidget,
  type ShellActionDeps,
} from "./actions";

const Nothing = () => null;
const mod = (id: string, extra: Partial<WidgetModule> = {}): WidgetModule => ({
  id,
  name: id,
  icon: Nothing,
  category: "productivity",
  Component: Nothing,
  ...extra,
});

const CATALOG: CatalogWidget[] = [
  { id: "weather", name: "Weather", description: "Forecast for your city", tags: ["info"], version: "1.2.0" },
  { id: "stocks", name: "Stocks", description: "Market quotes", tags: ["finance"], version: "2.0.0", source: "https://example.test/catalog.json" },
];

function fixture(layout: Layout = {}, extra: Partial<ShellActionDeps> = {}) {
  let current: Layout = layout;
  let active: unknown = undefined;
  const dispatched: [string, unknown][] = [];
  const deps: ShellActionDeps = {
    modules: () => [
      mod("tasks"),
      mod("todo"),
      mod("metrics", { multiInstance: true, category: "dashboards" }),
      mod("board", { detachable: false }),
      mod("off"),
    ],
    layout: () => current,
    mutateLayout: async (change) => void (current = change(current)),
    activeSpace: () => active,
    setActiveSpace: async (space) => void (active = space),
    dispatch: (event, detail) => void dispatched.push([event, detail]),
    notifications: { enabled: () => true, agentMuted: () => false, post: async () => true, permissionGranted: async () => true },
    catalog: async () => CATALOG,
    installedVersions: async () => ({ weather: "1.1.9" }),
    install: async (entry) => ({ version: entry.version }),
    reload: async () => ({ version: "0.1.0" }),
    isDevBuild: async () => false,
    ...extra,
  };
  const actions = shellActions(deps);
  const call = (name: string, args: Record<string, unknown> = {}) => actions.find((a) => a.name === name)!.handler(args);
  return { call, deps, dispatched, layout: () => current, active: () => active };
}

const BASE: Layout = { disabledModules: ["off"], userTabs: [{ name: "Mine", space: "Dev" }] };

describe("shell actions refuse with their texts", () => {
  it.each<[string, Record<string, unknown>, string]>([
    ["shell_notify", {}, "Missing 'title' argument."],
    ["shell_notify", { title: "   " }, "'title' is empty: it arrived as whitespace only. Send actual content."],
    ["shell_switch_space", { space: "Work" }, "Unknown space: Work. Available: Personal, Productivity, Dev, Business, Ocio."],
    ["shell_add_tab", {}, "Missing 'name' (the tab title)."],
    ["shell_add_tab", { name: "  " }, "Missing 'name' (the tab title)."],
    ["shell_add_tab", { name: "Dev" }, 'A tab named "Dev" already exists (tab names are unique across all spaces).'],
    ["shell_add_tab", { name: "mine" }, 'A tab named "mine" already exists (tab names are unique across all spaces).'],
    ["shell_add_tab", { name: "New", icon: "Gauge" }, "Unknown icon key: Gauge. Available: gauge, chart, pie, money, mega, users, globe, rocket, grid."],
    ["shell_add_tab", { name: "New", space: "Nowhere" }, "Unknown space: Nowhere. Available: Personal, Productivity, Dev, Business, Ocio."],
    ["shell_switch_tab", { tab: "Mine", space: "Ocio" }, 'No tab "Mine" in space "Ocio". See shell_list_tabs for valid ids/names/spaces.'],
    ["shell_switch_tab", { tab: "Nope" }, "Unknown tab: Nope. See shell_list_tabs for valid ids/names."],
    ["shell_reveal_widget", { widget: "ghost" }, "Unknown widget: ghost. See trovane_catalog for the ids of this device."],
    ["shell_reveal_widget", { widget: "off" }, 'Widget "off" is disabled: it isn\'t on any tab. Enable it in Settings first.'],
    ["shell_launch_widget", { widget: "off" }, 'Widget "off" is disabled: it isn\'t on any tab. Enable it in Settings first.'],
    [
      "shell_launch_widget",
      { widget: "metrics" },
      'Widget "metrics" is multi-instance: its dashboards live in user tabs, one window per instance, so there is no single window to launch. Use shell_reveal_widget to show it instead.',
    ],
    [
      "shell_launch_widget",
      { widget: "board" },
      'Widget "board" opted out of window mode (detachable: false). Use shell_reveal_widget to show it in the panel instead.',
    ],
    ["shell_reorder_spaces", { order: "Dev" }, "'order' must be an array of strings."],
    ["shell_reorder_spaces", { order: ["Dev", "Work"] }, "Unknown space: Work. Available: Personal, Productivity, Dev, Business, Ocio."],
    ["shell_reorder_tabs", { space: "Dev", order: ["math"] }, 'Tab "math" is not a built-in tab of space Dev. Its tabs: dev, info.'],
    ["shell_reorder_widgets", { tab: "nowhere", order: [] }, "Unknown tab: nowhere. Use a built-in tab id or a user tab name (see shell_list_tabs)."],
    ["shell_reorder_widgets", { tab: "productivity", order: ["off"] }, 'Widget "off" is not in this tab. Its widgets: tasks, todo, board.'],
    ["shell_reorder_widgets", { tab: "Mine", order: ["tasks"] }, 'Widget "tasks" is not in this tab. Its widgets: (none).'],
    ["shell_move_widget", { widget: " ", tab: "dev" }, "Both 'widget' and 'tab' are required."],
    ["shell_move_widget", { widget: "ghost", tab: "dev" }, "Unknown widget: ghost."],
    ["shell_move_widget", { widget: "metrics", tab: "dev" }, '"metrics" is a multi-instance widget; move its instances from the UI.'],
    ["shell_move_widget", { widget: "tasks", tab: "Nope" }, "Unknown destination tab: Nope. Use a built-in tab id or a user tab name (see shell_list_tabs)."],
    ["shell_catalog_list", { installed: "yes" }, "'installed' must be true or false, got \"yes\"."],
    ["shell_catalog_list", { installed: 1 }, "'installed' must be true or false, got 1."],
    ["shell_install_widget", { id: "ghost" }, "No catalog widget with id: ghost. See shell_catalog_list."],
    [
      "shell_reload_widget",
      { id: "weather" },
      "shell_reload_widget solo existe en builds de desarrollo (identifier .dev). En producción, un widget se actualiza por el catálogo (shell_install_widget), que verifica la firma minisign.",
    ],
  ])("%s %j", async (name, args, message) => {
    const { call, layout, dispatched } = fixture(BASE);
    await expect(call(name, args)).rejects.toThrow(message);
    expect(layout()).toBe(BASE);
    expect(dispatched).toEqual([]);
  });
});

describe("shell actions", () => {
  it("meet the agent action contract the assistant lists them by", () => {
    const deps = fixture().deps;
    expect(agentActionProblems(shellActions(deps))).toEqual([]);
    const registry = new AgentRegistry();
    registry.registerPseudoWidget({ id: SHELL_WIDGET_ID, name: SHELL_WIDGET_NAME, actions: shellActions(deps) });
    expect(registry.pseudoWidgets().map((w) => [w.id, w.name])).toEqual([["shell", "Trovane shell"]]);
  });

  it("answers a notification's delivery and why it did not happen", async () => {
    const notifications = (over: Partial<ShellActionDeps["notifications"]>) => ({
      notifications: { enabled: () => true, agentMuted: () => false, post: async () => true, permissionGranted: async () => true, ...over },
    });
    const post = vi.fn(async () => true);
    expect(await fixture({}, notifications({ post })).call("shell_notify", { title: " Hi ", body: "" })).toEqual({ delivered: true, title: "Hi" });
    expect(post).toHaveBeenCalledWith("Hi", "");
    expect(await fixture({}, notifications({})).call("shell_notify", { title: "Hi", body: "there" })).toEqual({ delivered: true, title: "Hi", body: "there" });
    const reasons = await Promise.all(
      [
        notifications({ enabled: () => false }),
        notifications({ agentMuted: () => true }),
        notifications({ post: async () => false }),
        notifications({ post: async () => false, permissionGranted: async () => false }),
      ].map(async (over) => ((await fixture({}, over).call("shell_notify", { title: "Hi" })) as { reason: string }).reason),
    );
    expect(reasons).toEqual([
      "Notifications are turned off for the whole app (Trovane → Settings → Notificaciones).",
      'The user muted agent notifications specifically (Settings → Notificaciones → "Agente (MCP)").',
      "The OS refused the notification.",
      "This computer has not granted Trovane permission to post notifications yet — the user has to allow it in the system settings (Trovane → Settings → Notificaciones shows the state).",
    ]);
  });

  it("lists the spaces with their tabs and the tabs of one space, none for a space that does not exist", async () => {
    const { call } = fixture(BASE);
    const devTabs = [
      { id: "dev", label: expect.any(String), space: "Dev", kind: "builtin" },
      { id: "info", label: expect.any(String), space: "Dev", kind: "builtin" },
      { id: "Mine", label: "Mine", space: "Dev", kind: "user" },
    ];
    const spaces = (await call("shell_list_spaces")) as { name: string; active: boolean; tabs: unknown[] }[];
    expect(spaces.map((space) => space.name)).toEqual(["Personal", "Productivity", "Dev", "Business", "Ocio"]);
    expect(spaces.find((space) => space.name === "Dev")).toEqual({ name: "Dev", active: false, tabs: devTabs });
    expect(spaces.find((space) => space.active)?.name).toBe("Personal");
    expect(await call("shell_list_tabs", { space: " Dev " })).toEqual({ activeSpace: "Personal", tabs: devTabs });
    expect(await call("shell_list_tabs", { space: "Work" })).toEqual({ activeSpace: "Personal", tabs: [] });
    const all = (await call("shell_list_tabs")) as { tabs: unknown[] };
    expect(all.tabs).toEqual(expect.arrayContaining(spaces.flatMap((space) => space.tabs)));
    expect(all.tabs).toHaveLength(spaces.flatMap((space) => space.tabs).length);
  });

  it("stores the spaces' order with duplicates once and the rest in default order", async () => {
    const { call, layout } = fixture();
    expect(await call("shell_reorder_spaces", { order: ["Ocio", " Ocio", "Dev", ""] })).toEqual({
      order: ["Ocio", "Dev", "Personal", "Productivity", "Business"],
    });
    expect(layout().spaceOrder).toEqual(["Ocio", "Dev", "Personal", "Productivity", "Business"]);
  });

  it("reorders one space's tabs in their own places", async () => {
    const { call, layout } = fixture();
    expect(await call("shell_reorder_tabs", { space: "Dev", order: ["info", "info"] })).toEqual({ space: "Dev", order: ["info", "dev"] });
    const order = layout().tabOrder!;
    expect(order.indexOf("info")).toBeLessThan(order.indexOf("dev"));
    const others = (ids: string[]) => ids.filter((id) => !["dev", "info"].includes(id));
    expect(others(order)).toEqual(
      others([
        "quick",
        "calendar",
        "saved",
        "math",
        "finance",
        "share",
        "others",
        "productivity",
        "focus",
        "dev",
        "info",
        "quota",
        "dashboards",
        "marketing",
        "media",
        "games",
        "relax",
      ]),
    );
  });

  it("adds, switches to and moves into a user tab", async () => {
    const { call, layout, dispatched, active } = fixture(BASE);
    expect(await call("shell_add_tab", { name: " Board ", space: "Business", icon: "rocket" })).toEqual({
      id: "Board",
      label: "Board",
      space: "Business",
      icon: "rocket",
    });
    expect(await call("shell_switch_tab", { tab: "Board" })).toEqual({ space: "Business", tab: "Board" });
    expect(active()).toBe("Business");
    expect(await call("shell_move_widget", { widget: "tasks", tab: "Board" })).toEqual({ widget: "tasks", tab: "Board" });
    expect(await call("shell_reorder_widgets", { tab: "productivity", order: ["board"] })).toEqual({ tab: "productivity", order: ["board", "todo"] });
    expect(layout().moduleOverrides).toEqual({ tasks: "Board" });
    expect(dispatched).toEqual([["trovane:shell-switch-tab", "Board"]]);
  });

  it("reveals and launches through the panel's page events", async () => {
    const { call, dispatched, deps } = fixture(BASE);
    expect(await call("shell_reveal_widget", { widget: "tasks" })).toEqual({ widget: "tasks", tab: "productivity" });
    expect(await call("shell_launch_widget", { widget: "todo" })).toEqual({ widget: "todo" });
    expect(dispatched).toEqual([
      ["trovane:shell-reveal-widget", "tasks"],
      ["trovane:shell-launch-widget", "todo"],
    ]);
    expect(revealWidget(deps, "off")).toEqual({ error: 'Widget "off" is disabled: it isn\'t on any tab. Enable it in Settings first.' });
  });

  it("lists the catalog by relevance with installed state and filters", async () => {
    const { call } = fixture();
    const all = (await call("shell_catalog_list", {})) as {
      count: number;
      widgets: { id: string; installed: boolean; installedVersion: string | null; updateAvailable: boolean; source: string }[];
    };
    expect(all.widgets.map((w) => [w.id, w.installed, w.installedVersion, w.updateAvailable, w.source])).toEqual([
      ["weather", true, "1.1.9", true, "official"],
      ["stocks", false, null, false, "https://example.test/catalog.json"],
    ]);
    expect(((await call("shell_catalog_list", { query: "quotes" })) as { widgets: { id: string }[] }).widgets.map((w) => w.id)).toEqual(["stocks"]);
    expect(((await call("shell_catalog_list", { installed: " FALSE " })) as { count: number }).count).toBe(1);
    expect(((await call("shell_catalog_list", { tag: "INFO" })) as { widgets: { id: string }[] }).widgets.map((w) => w.id)).toEqual(["weather"]);
  });

  it("notes a stale catalog entry on install", async () => {
    const { call } = fixture({}, { install: async () => ({ version: "1.3.0" }) });
    expect(await call("shell_install_widget", { id: "weather" })).toEqual({
      installed: "weather",
      version: "1.3.0",
      requestedVersion: "1.2.0",
      note: "The catalog entry was stale; installed the current version instead.",
    });
  });

  it.each([
    ["Weather", 100 + 20],
    ["city forecast", 30 * 0.6],
    ["", 1],
    ["zzz", 0],
  ])("relevance of %j is %s", (query, score) => {
    expect(catalogRelevance(CATALOG[0]!, query)).toBeCloseTo(score);
  });

  it.each([
    ["1.2.0", "1.1.9", true],
    ["1.2.0+build", "1.2.0", false],
    ["2.0", "1.9.9-beta", true],
    ["1.0.0", "1.0.1", false],
  ])("%s is newer than %s: %s", (candidate, installed, newer) => {
    expect(isNewerVersion(candidate, installed)).toBe(newer);
  });
});
