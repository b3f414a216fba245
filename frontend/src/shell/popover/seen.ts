import { useEffect, useMemo, useRef } from "react";
import { deviceStore } from "../../records";
import { registry } from "../../widgets";
import { addOrRemoveMany, instancesOf, isEnabled, widgetsOfTab, type Layout } from "../../widgets/layout";
import { isBuiltinTab } from "../../widgets/spaces";
import type { WidgetModule } from "../../widgets/types";
import { markSeenToday } from "../rules";
import { layoutStore } from "../stores";
import type { StackItem } from "../WidgetStack";
import { usageCode } from "./panel-services";

// The widgets a tab shows: its enabled single-instance widgets, then, for a
// user tab, its instances.
export function useTabItems(activeTab: string | null, layout: Layout, modules: WidgetModule[]): StackItem[] {
  return useMemo(() => {
    if (activeTab === null) return [];
    const placed: StackItem[] = widgetsOfTab(layout, modules, activeTab)
      .filter((m) => isEnabled(layout, m.id))
      .map((module) => ({ key: module.id, module }));
    if (isBuiltinTab(activeTab)) return placed;
    const instances = instancesOf(layout, activeTab).flatMap(({ type, name }) => {
      const module = registry.find(type);
      return module ? [{ key: `${type}:${name}`, module, instance: name }] : [];
    });
    return [...placed, ...instances];
  }, [activeTab, layout, modules]);
}

// What the shown widgets count for: their seen days (once the set has been
// still for 2 s), their first sight (the unseen dots) and, for a built-in
// tab that becomes the active one, an opening each.

const SEEN_AFTER_MS = 2000;
const ignore = () => undefined;

export interface SeenInput {
  storesReady: boolean;
  visible: boolean;
  suspended: boolean;
  activeTab: string | null;
  items: StackItem[];
  layout: Layout;
}

export function useSeenWidgets({ storesReady, visible, suspended, activeTab, items, layout }: SeenInput): void {
  const shownIds = items.map((item) => item.module.id).join(",");
  useEffect(() => {
    if (!visible || suspended || activeTab === null || shownIds === "") return;
    const timer = setTimeout(() => {
      void deviceStore().mutate((current) => {
        const next = markSeenToday(current.widgetSeen, shownIds.split(","), Date.now());
        return next === null ? current : { ...current, widgetSeen: next };
      });
    }, SEEN_AFTER_MS);
    return () => clearTimeout(timer);
  }, [visible, suspended, activeTab, shownIds]);

  const countedTab = useRef<string | null>(null);
  useEffect(() => {
    if (!storesReady || activeTab === null || countedTab.current === activeTab) return;
    countedTab.current = activeTab;
    if (isBuiltinTab(activeTab) && shownIds !== "")
      void usageCode()
        .then((usage) => usage.countWidgetOpens(shownIds.split(",")))
        .catch(ignore);
  }, [storesReady, activeTab, shownIds]);

  useEffect(() => {
    if (!storesReady || items.length === 0) return;
    const seen = layout.seenModules ?? [];
    const fresh = items.map((item) => item.module.id).filter((id) => !seen.includes(id));
    if (fresh.length > 0) void layoutStore().mutate((value) => ({ ...value, seenModules: addOrRemoveMany(value.seenModules, fresh, true) }));
  }, [items, layout.seenModules, storesReady]);
}
