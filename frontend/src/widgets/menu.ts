import { hasBackupStores } from "./backup";
import type { MenuContext, MenuEntry, MenuItem, WidgetModule } from "./types";

// The widget menu and the rules behind its entries, as plain functions.

export interface WidgetMenuState {
  // Collapsing is on (app.config) and the widget is not in a window.
  collapsible: boolean;
  collapsed: boolean;
  // Other collapsible widgets of the tab, and whether all of them are collapsed.
  collapsibleCount: number;
  allCollapsed: boolean;
  // Position among the tab's widgets.
  index: number;
  count: number;
  inWindow: boolean;
  poppedOut: boolean;
  canUndo: boolean;
  canRedo: boolean;
  moved: boolean;
  mcpExposed: boolean;
  desktop: boolean;
}

export interface WidgetMenuActions {
  configure(): void;
  undo(): void;
  redo(): void;
  info(): void;
  dataExport(): void;
  dataImport(): void;
  moveTop(): void;
  moveBottom(): void;
  removeFromBar(): void;
  toggleCollapse(): void;
  collapseAll(): void;
  openWindow(): void;
  bringToFront(): void;
  detach(): void;
  openPrivate(): void;
  reload(): void;
  moveToTab(): void;
  moveToOriginal(): void;
  toggleMcp(): void;
}

export function hasAgentTools(module: Pick<WidgetModule, "agentActions" | "declaredHooks" | "mcp">): boolean {
  if (module.mcp === "blocked") return false;
  return module.agentActions !== undefined || (module.declaredHooks ?? []).includes("agentActions");
}

export interface McpLists {
  mcpDisabledModules?: readonly string[];
  mcpEnabledModules?: readonly string[];
}

export function isAgentExposed(module: Pick<WidgetModule, "id" | "mcp">, lists: McpLists): boolean {
  if (module.mcp === "blocked") return false;
  if (module.mcp === "disabled") return (lists.mcpEnabledModules ?? []).includes(module.id);
  return !(lists.mcpDisabledModules ?? []).includes(module.id);
}

// Writes both lists, each only for the stance it belongs to.
export function setAgentExposed(
  module: Pick<WidgetModule, "id" | "mcp">,
  lists: McpLists,
  show: boolean,
): { mcpDisabledModules: string[]; mcpEnabledModules: string[] } {
  const disabled = (lists.mcpDisabledModules ?? []).filter((id) => id !== module.id);
  const enabled = (lists.mcpEnabledModules ?? []).filter((id) => id !== module.id);
  if (module.mcp === "disabled") return { mcpDisabledModules: disabled, mcpEnabledModules: show ? [...enabled, module.id] : enabled };
  return { mcpDisabledModules: show ? disabled : [...disabled, module.id], mcpEnabledModules: enabled };
}

export function isDetachable(module: Pick<WidgetModule, "detachable">): boolean {
  return module.detachable !== false;
}

// Menu entries whose label key has a "<key>Hint" tooltip.
const HINTED = new Set([
  "app.undo",
  "app.undoNothing",
  "app.undoUnsupported",
  "app.redo",
  "app.info",
  "app.data",
  "app.dataExport",
  "app.dataImport",
  "app.organize",
  "app.moveTop",
  "app.moveBottom",
  "app.removeFromBar",
  "app.appSettings",
  "app.collapse",
  "app.expand",
  "app.collapseAll",
  "app.expandAll",
  "app.detach",
  "app.detachInWindow",
  "app.detachUnsupported",
  "privateSession.open",
  "privateSession.unsupported",
  "app.reload",
  "app.moveToTab",
  "app.moveToOriginal",
  "app.mcpHide",
  "app.mcpShow",
]);

export const LAUNCH_RECENTS_MAX = 6;

// "Launch widget": search first, then the recent launchable widgets
// ([id, display name], most recent first, at most six).
export function launchSubmenu(t: MenuContext["t"], recents: readonly [string, string][], actions: { search?: () => void; launch(id: string): void }): MenuItem {
  const recent: MenuEntry[] = recents
    .slice(0, LAUNCH_RECENTS_MAX)
    .map(([id, name]) => ({ key: `launch:${id}`, label: name, onSelect: () => actions.launch(id) }));
  return {
    key: "launch",
    label: t("app.launchWidget"),
    title: t("app.launchWidgetHint"),
    submenu: [
      // Search opens the palette; without one in this window the entry is left out.
      ...(actions.search ? [{ key: "launch-search", label: t("app.launchSearch"), title: t("app.launchSearchHint"), onSelect: actions.search }] : []),
      ...(recent.length > 0 && actions.search ? ["separator" as const] : []),
      ...recent,
    ],
  };
}

export function buildWidgetMenu(module: WidgetModule, state: WidgetMenuState, actions: WidgetMenuActions, text: MenuContext, launch?: MenuItem): MenuEntry[] {
  const { t } = text;
  const item = (key: string, labelKey: string, onSelect?: () => void, extra: Partial<MenuItem> = {}): MenuItem => ({
    key,
    label: t(labelKey),
    ...(HINTED.has(labelKey) ? { title: t(`${labelKey}Hint`) } : {}),
    ...(onSelect ? { onSelect } : {}),
    ...extra,
  });
  const entries: MenuEntry[] = [];

  if (module.Config) entries.push(item("configure", "app.configure", actions.configure));
  if (module.menuActions) entries.push(...module.menuActions(text));
  if (module.undoable === false) {
    entries.push(item("undo", "app.undoUnsupported", undefined, { disabled: true }));
  } else {
    entries.push(state.canUndo ? item("undo", "app.undo", actions.undo) : item("undo", "app.undoNothing", undefined, { disabled: true }));
    if (state.canRedo) entries.push(item("redo", "app.redo", actions.redo));
  }
  entries.push(item("info", "app.info", actions.info));
  // A widget that keeps no data has nothing to back up.
  if (hasBackupStores(module)) {
    entries.push(
      item("data", "app.data", undefined, {
        submenu: [item("data-export", "app.dataExport", actions.dataExport), item("data-import", "app.dataImport", actions.dataImport)],
      }),
    );
  }

  const organize: MenuEntry[] = [];
  if (state.count > 1) {
    const first = state.index === 0;
    const last = state.index === state.count - 1;
    organize.push(
      first ? item("move-top", "app.moveTopAlready", undefined, { disabled: true }) : item("move-top", "app.moveTop", actions.moveTop),
      last ? item("move-bottom", "app.moveBottomAlready", undefined, { disabled: true }) : item("move-bottom", "app.moveBottom", actions.moveBottom),
      "separator",
    );
  }
  organize.push(item("remove", "app.removeFromBar", actions.removeFromBar, { danger: true }));
  entries.push("separator", item("organize", "app.organize", undefined, { submenu: organize }));

  const view: MenuEntry[] = [];
  if (state.collapsible) {
    view.push(item("collapse", state.collapsed ? "app.expand" : "app.collapse", actions.toggleCollapse));
    if (state.collapsibleCount > 1) view.push(item("collapse-all", state.allCollapsed ? "app.expandAll" : "app.collapseAll", actions.collapseAll));
  }
  if (module.window) {
    view.push(state.inWindow ? item("window", "app.bringToFront", actions.bringToFront) : item("window", "app.openWindow", actions.openWindow));
  }
  if (state.desktop && !state.poppedOut) {
    if (!isDetachable(module)) view.push(item("detach", "app.detachUnsupported", undefined, { disabled: true }));
    else if (state.inWindow) view.push(item("detach", "app.detachInWindow", undefined, { disabled: true }));
    else view.push(item("detach", "app.detach", actions.detach));
  }
  if (state.desktop) {
    view.push(
      module.privateSession === false
        ? item("private", "privateSession.unsupported", undefined, { disabled: true })
        : item("private", "privateSession.open", actions.openPrivate),
    );
  }
  if (!state.inWindow) view.push(item("reload", "app.reload", actions.reload));
  if (!module.multiInstance) {
    view.push(item("move-tab", "app.moveToTab", actions.moveToTab));
    if (state.moved) view.push(item("move-original", "app.moveToOriginal", actions.moveToOriginal));
  }
  if (hasAgentTools(module)) view.push(item("mcp", state.mcpExposed ? "app.mcpHide" : "app.mcpShow", actions.toggleMcp));
  entries.push(item("view", "app.appSettings", undefined, { submenu: view }));
  if (launch) entries.push("separator", launch);
  return entries;
}

export interface InstanceMenuActions {
  rename(): void;
  openWindow(): void;
  reload(): void;
  remove(): void;
}

// The menu of one instance of a multi-instance widget in a user tab; the
// module's own entries are asked for with the instance's name.
export function buildInstanceMenu(
  module: Pick<WidgetModule, "menuActions">,
  state: { desktop: boolean; inWindow: boolean },
  actions: InstanceMenuActions,
  text: MenuContext & { instance: string },
): MenuEntry[] {
  const { t } = text;
  const entries: MenuEntry[] = [{ key: "rename", label: t("app.renameWidget"), onSelect: actions.rename }];
  if (state.desktop) entries.push({ key: "window", label: t(state.inWindow ? "app.bringToFront" : "app.openWindow"), onSelect: actions.openWindow });
  if (module.menuActions) entries.push(...module.menuActions(text));
  entries.push({ key: "reload", label: t("app.reload"), onSelect: actions.reload });
  entries.push({ key: "remove", label: t("app.removeWidget"), danger: true, onSelect: actions.remove });
  return entries;
}

export interface ContentSize {
  w: number;
  h: number;
}

export const SECTION_PADDING = 24;
export const HEAD_GAP = 10;
export const WINDOW_HEAD = 36;
export const WINDOW_PADDING = 28;
export const MAX_MEASURE = 4000;
export const MIN_CHANGE = 2;

export function contentSize(section: { width: number; height: number }, headHeight: number): ContentSize | null {
  const w = section.width - SECTION_PADDING;
  const h = section.height - SECTION_PADDING - headHeight - HEAD_GAP;
  return w > 0 && h > 0 ? { w, h } : null;
}

export function sizeWorthSaving(saved: ContentSize | undefined, next: ContentSize): boolean {
  const w = Math.round(next.w);
  const h = Math.round(next.h);
  if (!Number.isFinite(w) || !Number.isFinite(h) || w <= 0 || h <= 0 || w > MAX_MEASURE || h > MAX_MEASURE) return false;
  if (saved === undefined) return true;
  return Math.abs(saved.w - w) >= MIN_CHANGE || Math.abs(saved.h - h) >= MIN_CHANGE;
}

export type SizeOrigin = "live" | "remembered" | "declared" | "default";

export function detachSize(
  live: ContentSize | null,
  remembered: ContentSize | undefined,
  declared: { width?: number; height?: number } | undefined,
): { width: number; height: number; origin: SizeOrigin } {
  const measured = live ?? remembered;
  if (measured) {
    return {
      width: Math.round(measured.w + WINDOW_PADDING),
      height: Math.round(measured.h + WINDOW_HEAD + WINDOW_PADDING),
      origin: live ? "live" : "remembered",
    };
  }
  const width = declared?.width;
  const height = declared?.height;
  return {
    width: width ?? 380,
    height: height ?? 420,
    origin: width !== undefined || height !== undefined ? "declared" : "default",
  };
}
