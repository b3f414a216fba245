import type { AppConfig } from "../../records";
import { addOrRemoveMany, type Layout } from "../../widgets/layout";
import { layoutStore } from "../stores";
import type { StackItem } from "../WidgetStack";

export interface CollapseState {
  enabled: boolean;
  // The single-instance widgets of the tab that collapse (those not in a window).
  collapsible: string[];
  allCollapsed: boolean;
  // Collapses them all, or expands them all when all already are.
  toggleAll: () => void;
}

export function collapseStateOf(items: readonly StackItem[], openedInWindow: ReadonlySet<string>, layout: Layout, config: AppConfig): CollapseState {
  const enabled = config.widgetCollapseDisabled !== true;
  const collapsible = enabled ? items.filter((item) => item.instance === undefined && !openedInWindow.has(item.module.id)).map((item) => item.module.id) : [];
  const collapsedNow = new Set(layout.collapsedWidgets ?? []);
  const allCollapsed = collapsible.length > 0 && collapsible.every((id) => collapsedNow.has(id));
  return {
    enabled,
    collapsible,
    allCollapsed,
    toggleAll: () =>
      void layoutStore().mutate((value) => ({ ...value, collapsedWidgets: addOrRemoveMany(value.collapsedWidgets, collapsible, !allCollapsed) })),
  };
}
