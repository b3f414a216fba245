import { hasBackupStores } from "./backup";
import { hasAgentTools, isDetachable } from "./menu";
import type { MenuContext, MenuEntry, MenuItem, WidgetModule } from "./types";

// The widget menu and the menu of an instance, as plain functions; a chunk
// of their own, loaded with the first menu a widget opens.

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
  const own = module.ownUndo;
  if (module.undoable === false && own === undefined) {
    entries.push(item("undo", "app.undoUnsupported", undefined, { disabled: true }));
  } else {
    const { canUndo, canRedo } = own?.status() ?? state;
    const undo = own ? () => own.undo() : actions.undo;
    const redo = own ? () => own.redo() : actions.redo;
    entries.push(canUndo ? item("undo", "app.undo", undo) : item("undo", "app.undoNothing", undefined, { disabled: true }));
    if (canRedo) entries.push(item("redo", "app.redo", redo));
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
