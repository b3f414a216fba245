import { BUILTIN_TABS, DEFAULT_SPACE, FALLBACK_TAB, isBuiltinTab, isSpaceName, QUICK_TAB, SPACES, type SpaceName } from "./spaces";
import type { WidgetModule } from "./types";

// The user's arrangement of widgets (the per-profile store "layout") and the
// pure rules the shell reads it with.

export interface UserTab {
  name: string;
  space: string;
  icon?: string;
}

export type DashboardEntry = { type: string; name: string } | string;

export interface Layout {
  tabOrder?: string[];
  widgetOrder?: Record<string, string[]>;
  disabledModules?: string[];
  collapsedWidgets?: string[];
  userTabs?: UserTab[];
  tabDashboards?: Record<string, DashboardEntry[]>;
  moduleOverrides?: Record<string, string>;
  hiddenTabs?: string[];
  hiddenSpaces?: string[];
  spaceOrder?: string[];
  seenModules?: string[];
  [key: string]: unknown;
}

export const LAYOUT_STORE = "layout";
export const LAYOUT_DEFAULTS: Layout = {};

type Module = Pick<WidgetModule, "id" | "category" | "multiInstance">;

const list = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

export function userTabs(layout: Layout): UserTab[] {
  return Array.isArray(layout.userTabs) ? layout.userTabs.filter((tab): tab is UserTab => typeof tab?.name === "string" && typeof tab.space === "string") : [];
}

// The instances of a user tab in display order; a legacy plain text is a
// metrics instance of that name.
export function instancesOf(layout: Layout, tab: string): { type: string; name: string }[] {
  const entries = layout.tabDashboards?.[tab];
  if (!Array.isArray(entries)) return [];
  return entries.flatMap((entry) => {
    if (typeof entry === "string") return [{ type: "metrics", name: entry }];
    return entry && typeof entry.type === "string" && typeof entry.name === "string" ? [{ type: entry.type, name: entry.name }] : [];
  });
}

export function tabExists(layout: Layout, tab: string): boolean {
  return isBuiltinTab(tab) || userTabs(layout).some((user) => user.name === tab);
}

// A valid override, else the category when it is a built-in tab, else "others".
export function tabOfWidget(layout: Layout, module: Module): string {
  const override = layout.moduleOverrides?.[module.id];
  if (typeof override === "string" && tabExists(layout, override)) return override;
  return isBuiltinTab(module.category) ? module.category : FALLBACK_TAB;
}

export function isEnabled(layout: Layout, id: string): boolean {
  return !list(layout.disabledModules).includes(id);
}

export function tabsInUse(layout: Layout, modules: readonly Module[]): Set<string> {
  return new Set(modules.filter((m) => !m.multiInstance && isEnabled(layout, m.id)).map((m) => tabOfWidget(layout, m)));
}

// Saved names first (unknown ones dropped), the rest in default order.
export function savedOrder<T extends string>(saved: unknown, defaults: readonly T[]): T[] {
  const known = list(saved).filter((name, i, all): name is T => defaults.includes(name as T) && all.indexOf(name) === i);
  return [...known, ...defaults.filter((name) => !known.includes(name))];
}

// The single-instance widgets a tab shows, enabled or not, in saved order
// with the unlisted ones following in registry order.
export function widgetsOfTab<M extends Module>(layout: Layout, modules: readonly M[], tab: string): M[] {
  const placed = modules.filter((m) => !m.multiInstance && tabOfWidget(layout, m) === tab);
  const ids = savedOrder(
    layout.widgetOrder?.[tab],
    placed.map((m) => m.id),
  );
  return ids.map((id) => placed.find((m) => m.id === id)!);
}

export function moveInOrder(order: readonly string[], id: string, where: "top" | "bottom" | "up" | "down"): string[] {
  const at = order.indexOf(id);
  if (at < 0) return [...order];
  const rest = order.filter((other) => other !== id);
  const target = where === "top" ? 0 : where === "bottom" ? rest.length : where === "up" ? Math.max(0, at - 1) : Math.min(rest.length, at + 1);
  return [...rest.slice(0, target), id, ...rest.slice(target)];
}

// Moves `id` before or after `over`.
export function dropInOrder(order: readonly string[], id: string, over: string, after: boolean): string[] {
  if (id === over || !order.includes(over)) return [...order];
  const rest = order.filter((other) => other !== id);
  const at = rest.indexOf(over) + (after ? 1 : 0);
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

export interface SectionBox {
  id: string;
  top: number;
  height: number;
}

export interface DropTarget {
  over: string;
  after: boolean;
}

// Where a widget dragged to height `y` lands: beside the section under the
// pointer or nearest to it, after it when past its middle. Null when that is
// the widget itself.
export function dropTarget(boxes: readonly SectionBox[], dragged: string, y: number): DropTarget | null {
  if (boxes.length === 0) return null;
  const distance = (box: SectionBox) => (y < box.top ? box.top - y : Math.max(0, y - (box.top + box.height)));
  const under = boxes.reduce((best, box) => (distance(box) < distance(best) ? box : best));
  if (under.id === dragged) return null;
  return { over: under.id, after: y > under.top + under.height / 2 };
}

export interface ShownItem<N extends string = string> {
  name: N;
  hidden: boolean;
}

export function visibleSpaces(layout: Layout, revealHidden: boolean): ShownItem<SpaceName>[] {
  const hidden = list(layout.hiddenSpaces);
  return savedOrder(layout.spaceOrder, SPACES)
    .map((name) => ({ name, hidden: hidden.includes(name) }))
    .filter((space) => revealHidden || !space.hidden);
}

export function activeSpaceOf(saved: unknown, visible: readonly ShownItem<SpaceName>[]): SpaceName {
  if (isSpaceName(saved) && visible.some((space) => space.name === saved)) return saved;
  return visible[0]?.name ?? DEFAULT_SPACE;
}

export interface ShownTab extends ShownItem {
  user: boolean;
}

export function visibleTabs(layout: Layout, space: SpaceName, modules: readonly Module[], revealHidden: boolean): ShownTab[] {
  const inUse = tabsInUse(layout, modules);
  const hidden = list(layout.hiddenTabs);
  const own = BUILTIN_TABS.filter((tab) => tab.space === space && tab.id !== QUICK_TAB).map((tab) => tab.id);
  const builtins = [QUICK_TAB, ...savedOrder(layout.tabOrder, own).filter((id) => id !== QUICK_TAB)]
    .filter((id) => inUse.has(id))
    .map((name) => ({ name, hidden: hidden.includes(name), user: false }));
  const users = userTabs(layout)
    .filter((tab) => tab.space === space)
    .map((tab) => ({ name: tab.name, hidden: hidden.includes(tab.name), user: true }));
  return [...builtins, ...users].filter((tab) => revealHidden || !tab.hidden);
}

// The selected tab when visible, else the first one other than "quick".
export function activeTabOf(selected: string | null, visible: readonly ShownTab[]): string | null {
  if (selected !== null && visible.some((tab) => tab.name === selected)) return selected;
  return visible.find((tab) => tab.name !== QUICK_TAB)?.name ?? visible[0]?.name ?? null;
}

export function addOrRemoveMany(values: readonly string[] | undefined, changed: readonly string[], add: boolean): string[] {
  const current = values ?? [];
  return add ? [...current, ...changed.filter((v) => !current.includes(v))] : current.filter((v) => !changed.includes(v));
}

export function setIfFlag(values: readonly string[] | undefined, value: string, flag: boolean): string[] {
  return addOrRemoveMany(values, [value], flag);
}

// Removes an uninstalled widget from the layout; the same value when it
// appears nowhere, so nothing is written.
export function purgeWidget(layout: Layout, id: string): Layout {
  const inOrders = Object.values(layout.widgetOrder ?? {}).some((order) => list(order).includes(id));
  const present =
    list(layout.disabledModules).includes(id) ||
    list(layout.collapsedWidgets).includes(id) ||
    (layout.moduleOverrides !== undefined && id in layout.moduleOverrides) ||
    inOrders;
  if (!present) return layout;
  const { [id]: _dropped, ...overrides } = layout.moduleOverrides ?? {};
  void _dropped;
  return {
    ...layout,
    disabledModules: list(layout.disabledModules).filter((v) => v !== id),
    collapsedWidgets: list(layout.collapsedWidgets).filter((v) => v !== id),
    moduleOverrides: overrides,
    widgetOrder: Object.fromEntries(Object.entries(layout.widgetOrder ?? {}).map(([tab, order]) => [tab, list(order).filter((v) => v !== id)])),
  };
}

// A user tab name is unique without case, across spaces and the built-in ids.
export function isNewTabName(layout: Layout, name: string): boolean {
  const wanted = name.trim().toLowerCase();
  if (wanted === "") return false;
  if (BUILTIN_TABS.some((tab) => tab.id.toLowerCase() === wanted)) return false;
  return !userTabs(layout).some((tab) => tab.name.toLowerCase() === wanted);
}

// The tabs the move dialog offers in a space: "quick" first (in its own
// space), then the space's built-in tabs, then its user tabs.
export function moveTargets(layout: Layout, space: SpaceName): string[] {
  return [
    ...(space === DEFAULT_SPACE ? [QUICK_TAB] : []),
    ...BUILTIN_TABS.filter((tab) => tab.space === space && tab.id !== QUICK_TAB).map((tab) => tab.id),
    ...userTabs(layout)
      .filter((tab) => tab.space === space)
      .map((tab) => tab.name),
  ];
}

export function mostRecentFirst(values: readonly string[] | undefined, id: string, max = 16): string[] {
  return [id, ...(values ?? []).filter((v) => v !== id)].slice(0, max);
}
