import { Plus, Store } from "../../ui/lucide";
import type { ReactNode } from "react";
import { useI18n } from "../../i18n";
import { userTabs, type Layout, type ShownTab } from "../../widgets/layout";
import { builtinTab, dashboardIcon } from "../../widgets/spaces";
import type { MenuEntry } from "../../widgets/types";
import { ScrollingTabList } from "../TabBarScroll";
import { hideEntry, tabLabel, tabTip } from "./hiding";

export interface TabBarProps {
  tabs: ShownTab[];
  activeTab: string | null;
  layout: Layout;
  // Tabs with a widget not seen yet get a dot.
  unseen: ReadonlySet<string>;
  onSelect: (name: string) => void;
  onMenu: (x: number, y: number, entries: MenuEntry[]) => void;
  onNewTab: () => void;
  // Absent in the compact rail, which has its own catalog button.
  onOpenCatalog?: () => void;
  // Text labels on every tab (the compact rail), not only the active one.
  labels?: boolean;
  // The entries that begin every tab's context menu (the launch submenu).
  menuHead?: () => MenuEntry[];
  onDeleteTab?: (name: string) => void;
  // The support heart, when it is due.
  heart?: ReactNode;
}

// The tabs of the active space, the new-tab button and the catalog button.
export function TabBar({ tabs, activeTab, layout, unseen, onSelect, onMenu, onNewTab, onOpenCatalog, labels, menuHead, onDeleteTab, heart }: TabBarProps) {
  const { t } = useI18n();
  return (
    <nav className="tab-bar" data-tour-id="tabs">
      <ScrollingTabList label={t("app.tabsAria")} active={activeTab}>
        {tabs.map((tab, index) => {
          const builtin = builtinTab(tab.name);
          const Icon = builtin?.icon ?? dashboardIcon(userTabs(layout).find((u) => u.name === tab.name)?.icon);
          const active = tab.name === activeTab;
          const tip = tabTip(t, tab.name);
          return (
            <button
              key={tab.name}
              type="button"
              role="tab"
              aria-selected={active}
              tabIndex={active ? 0 : -1}
              className={`tab-button${active ? " active" : ""}${tab.hidden ? " hidden-item" : ""}`}
              data-tab={tab.name}
              title={index < 9 ? t("app.tabShortcut", { tip, n: index + 1 }) : tip}
              onClick={() => onSelect(tab.name)}
              onContextMenu={(event) => {
                event.preventDefault();
                const head = menuHead?.() ?? [];
                const entries: MenuEntry[] = [
                  ...head,
                  ...(head.length > 0 ? ["separator" as const] : []),
                  hideEntry(t, "tab", tab.name, tab.hidden, tabs.filter((v) => !v.hidden).length <= 1),
                ];
                if (tab.user && onDeleteTab) {
                  entries.push("separator", { key: "delete", label: t("app.deleteTabTitle"), danger: true, onSelect: () => onDeleteTab(tab.name) });
                }
                onMenu(event.clientX, event.clientY, entries);
              }}
            >
              <Icon size={15} aria-hidden="true" />
              {(active || labels) && <span className="tab-label">{tabLabel(t, tab.name)}</span>}
              {!active && unseen.has(tab.name) && <span className="dot" />}
            </button>
          );
        })}
      </ScrollingTabList>
      <button type="button" className="icon-button" title={t("app.newTab")} aria-label={t("app.newTab")} onClick={onNewTab}>
        <Plus size={15} />
      </button>
      {heart}
      {onOpenCatalog && (
        <button
          type="button"
          className="icon-button catalog-button"
          data-tour-id="catalog"
          title={t("app.openCatalog")}
          aria-label={t("app.openCatalog")}
          onClick={onOpenCatalog}
        >
          <Store size={15} />
        </button>
      )}
    </nav>
  );
}
