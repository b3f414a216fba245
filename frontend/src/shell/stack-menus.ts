import { openPrivateWidgetWindow } from "../commands/windows";
import { windowTitle } from "../i18n";
import { CURRENT_PLATFORM } from "../lib/platform";
import { instanceKey } from "../lib/instance";
import { deviceStore, type DeviceRecord } from "../records";
import { widgetRedo, widgetUndo } from "../store";
import { isAgentExposed, setAgentExposed } from "../widgets/menu";
import { moveInOrder, type Layout } from "../widgets/layout";
import type { MenuContext, MenuEntry, MenuItem, WidgetModule } from "../widgets/types";
import { buildInstanceMenu, buildWidgetMenu } from "../widgets/widget-menu";
import { exportFromMenu, importFromMenu, type ImportRequest } from "./backup";
import type { WindowSets } from "./detach";
import { layoutStore } from "./stores";

// The menus of the widget stack's sections: a chunk of their own, loaded
// with the first menu a widget opens.

// A dialog a section's menu asks the stack to open.
export type StackDialog = { kind: "config" | "info" | "move"; module: WidgetModule } | { kind: "import"; module: WidgetModule; request: ImportRequest };

const ignore = () => undefined;

// What a menu needs of the stack as it is when the menu opens.
export interface StackMenuState {
  text: MenuContext;
  tab: string;
  sets: WindowSets;
  device: DeviceRecord;
  layout: Layout;
  collapseEnabled: boolean;
  collapsed: ReadonlySet<string>;
  // The tab's collapsible widgets and its single-instance widgets, in order.
  collapsible: string[];
  order: string[];
  launch?: MenuItem;
  openDialog(dialog: StackDialog): void;
  writeOrder(order: string[]): void;
  setCollapsed(id: string, on: boolean): void;
  collapseAll(collapse: boolean): void;
  removeFromBar(module: WidgetModule): void;
  openInWindow(module: WidgetModule): void;
  detach(module: WidgetModule): void;
  reload(key: string): void;
}

export function widgetMenu(module: WidgetModule, index: number, undo: { canUndo: boolean; canRedo: boolean }, stack: StackMenuState): MenuEntry[] {
  const { sets, collapsed, collapsible, order } = stack;
  const { t } = stack.text;
  const allCollapsed = collapsible.every((id) => collapsed.has(id));
  return buildWidgetMenu(
    module,
    {
      collapsible: stack.collapseEnabled && !sets.openedInWindow.has(module.id),
      collapsed: collapsed.has(module.id),
      collapsibleCount: collapsible.length,
      allCollapsed,
      index,
      count: order.length,
      inWindow: sets.openedInWindow.has(module.id),
      poppedOut: sets.poppedOut.has(module.id),
      ...undo,
      moved: stack.layout.moduleOverrides?.[module.id] !== undefined,
      mcpExposed: isAgentExposed(module, stack.device),
      desktop: CURRENT_PLATFORM === "desktop",
    },
    {
      configure: () => stack.openDialog({ kind: "config", module }),
      undo: () => void widgetUndo(module.id),
      redo: () => void widgetRedo(module.id),
      info: () => stack.openDialog({ kind: "info", module }),
      dataExport: () => void exportFromMenu(module),
      dataImport: () => void importFromMenu(module, (request) => stack.openDialog({ kind: "import", module, request })),
      moveTop: () => stack.writeOrder(moveInOrder(order, module.id, "top")),
      moveBottom: () => stack.writeOrder(moveInOrder(order, module.id, "bottom")),
      removeFromBar: () => stack.removeFromBar(module),
      toggleCollapse: () => stack.setCollapsed(module.id, !collapsed.has(module.id)),
      collapseAll: () => stack.collapseAll(!allCollapsed),
      openWindow: () => stack.openInWindow(module),
      bringToFront: () => stack.openInWindow(module),
      detach: () => stack.detach(module),
      openPrivate: () =>
        void openPrivateWidgetWindow({
          id: module.id,
          title: `${windowTitle(module, t)} — ${t("privateSession.badge")}`,
          width: module.window?.width ?? 480,
          height: module.window?.height ?? 560,
          theme: sets.theme,
        }).catch(ignore),
      reload: () => stack.reload(module.id),
      moveToTab: () => stack.openDialog({ kind: "move", module }),
      moveToOriginal: () =>
        void layoutStore().mutate((layout) => {
          const { [module.id]: _gone, ...rest } = layout.moduleOverrides ?? {};
          void _gone;
          return { ...layout, moduleOverrides: rest };
        }),
      toggleMcp: () => void deviceStore().mutate((current) => ({ ...current, ...setAgentExposed(module, current, !isAgentExposed(module, current)) })),
    },
    stack.text,
    stack.launch,
  );
}

export interface InstanceMenuHandlers {
  rename(): void;
  openWindow(): void;
  remove(): void;
}

export function instanceMenu(module: WidgetModule, key: string, instance: string, stack: StackMenuState, handlers: InstanceMenuHandlers): MenuEntry[] {
  return buildInstanceMenu(
    module,
    { desktop: CURRENT_PLATFORM === "desktop", inWindow: stack.sets.openedInWindow.has(instanceKey(module.id, instance)) },
    { ...handlers, reload: () => stack.reload(key) },
    { ...stack.text, instance },
  );
}
