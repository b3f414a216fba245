import { ChevronsLeft, ChevronsRight } from "../../ui/lucide";
import { useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { moduleName, useI18n } from "../../i18n";
import { instanceKey } from "../../lib/instance";
import { deviceStore } from "../../records";
import { onTabListKey } from "../../ui";
import { registry } from "../../widgets";
import { instancesOf, isEnabled, userTabs, visibleTabs, widgetsOfTab, type Layout, type ShownItem, type ShownTab } from "../../widgets/layout";
import { builtinTab, dashboardIcon, isBuiltinTab, SPACE_ICONS, type SpaceName } from "../../widgets/spaces";
import type { MenuEntry, MenuItem, WidgetModule } from "../../widgets/types";
import type { WindowSets } from "../detach";
import { isLaunchable } from "../rules";
import type { LucideIcon } from "lucide-react";
import { clickDockTab, isDockDoubleClick, selectDockSpace, toggleDockList, type DockNav, type Press } from "../panel-layout";
import { Logo, type LogoProps } from "./Logo";
import { hideEntry, tabLabel, tabTip } from "./hiding";
import { SpaceButton } from "./SpaceSwitcher";

// The compact and the docked rails: a chunk of their own, loaded before the
// panel first takes one of those layouts.

export interface RailAction {
  key: string;
  icon: LucideIcon;
  label: string;
  pressed?: boolean;
  onClick: (event: ReactMouseEvent<HTMLButtonElement>) => void;
}

function ActionButtons({ actions, withLabels }: { actions: RailAction[]; withLabels?: boolean }) {
  return (
    <>
      {actions.map(({ key, icon: Icon, label, pressed, onClick }) => (
        <button
          key={key}
          type="button"
          className="icon-button rail-action"
          title={label}
          aria-label={label}
          aria-pressed={pressed}
          data-rail-action={key}
          onClick={onClick}
        >
          <Icon size={15} aria-hidden="true" />
          {withLabels && <span className="rail-label">{label}</span>}
        </button>
      ))}
    </>
  );
}

export interface CompactRailProps extends LogoProps {
  spaces: ShownItem<SpaceName>[];
  space: SpaceName;
  unseen: ReadonlySet<string>;
  onSelectSpace: (name: SpaceName) => void;
  onSpaceMenu: (event: ReactMouseEvent, item: ShownItem<SpaceName>) => void;
  actions: RailAction[];
}

// The compact layout's column: logo, the spaces as vertical tabs, the actions.
export function CompactRail(props: CompactRailProps) {
  const { t } = useI18n();
  return (
    <aside className="compact-rail" data-drag-region>
      <Logo mode={props.mode} available={props.available} onCycle={props.onCycle} />
      <div className="rail-spaces" role="tablist" aria-orientation="vertical" aria-label={t("app.spacesAria")} onKeyDown={(event) => onTabListKey(event, true)}>
        {props.spaces.map((item) => (
          <SpaceButton
            key={item.name}
            item={item}
            active={item.name === props.space}
            unseen={props.unseen}
            onSelect={props.onSelectSpace}
            onContextMenu={(event) => props.onSpaceMenu(event, item)}
          />
        ))}
      </div>
      <div className="rail-actions">
        <ActionButtons actions={props.actions} />
      </div>
    </aside>
  );
}

export interface DockWidget {
  key: string;
  name: string;
  inWindow: boolean;
  open: () => void;
}

export interface DockRailProps extends LogoProps {
  spaces: ShownItem<SpaceName>[];
  nav: DockNav;
  collapsed: boolean;
  layout: Layout;
  unseen: ReadonlySet<string>;
  tabsOf: (space: SpaceName) => ShownTab[];
  widgetsOf: (tab: string) => DockWidget[];
  onSelectSpace: (name: SpaceName) => void;
  onClickTab: (tab: string) => void;
  onListTab: (tab: string) => void;
  onSetNav: (nav: DockNav) => void;
  onTabMenu: (event: ReactMouseEvent, tab: ShownTab) => void;
  onSpaceMenu: (event: ReactMouseEvent, item: ShownItem<SpaceName>) => void;
  onToggleCollapsed: () => void;
  topActions: RailAction[];
  catalog: RailAction;
}

// The docked layout: a vertical bar of spaces, their tabs and a tab's widgets.
export function DockRail(props: DockRailProps) {
  const { t } = useI18n();
  const lastPress = useRef<Press | null>(null);
  const lastTab = useRef<string | null>(null);
  const beforePress = useRef<DockNav | null>(null);
  const doubleTaken = useRef(false);

  const pressTab = (event: ReactMouseEvent, tab: string) => {
    const press = { tab, at: event.timeStamp, x: event.screenX, y: event.screenY };
    // The event's own second click of a pair the timing already took as a double.
    if (event.detail >= 2 && doubleTaken.current) {
      doubleTaken.current = false;
      return;
    }
    const double = isDockDoubleClick(lastPress.current, press, event.detail);
    doubleTaken.current = double && event.detail < 2;
    lastPress.current = double ? null : press;
    lastTab.current = tab;
    if (double) {
      // The pair only unfolds the list: the open tab stays as it was before the first click.
      props.onSetNav(toggleDockList(beforePress.current ?? props.nav, tab));
      beforePress.current = null;
    } else {
      beforePress.current = props.nav;
      props.onClickTab(tab);
    }
  };
  // A double click on a space or widget button counts for the last tab clicked.
  const doubleElsewhere = (event: ReactMouseEvent) => {
    if (event.detail === 2 && lastTab.current !== null) props.onListTab(lastTab.current);
  };

  const tabIcon = (tab: ShownTab): LucideIcon => builtinTab(tab.name)?.icon ?? dashboardIcon(userTabs(props.layout).find((u) => u.name === tab.name)?.icon);
  const label = (text: ReactNode) => (props.collapsed ? null : <span className="rail-label">{text}</span>);

  return (
    <aside className={`dock-rail${props.collapsed ? " collapsed" : ""}`}>
      {!props.collapsed && (
        <div className="rail-actions rail-top">
          <ActionButtons actions={props.topActions} />
        </div>
      )}
      <div className="dock-spaces" role="tablist" aria-orientation="vertical" aria-label={t("app.spacesAria")} onKeyDown={(event) => onTabListKey(event, true)}>
        {props.spaces.map((item) => {
          const Icon = SPACE_ICONS[item.name];
          const open = props.nav.space === item.name;
          const tabs = open ? props.tabsOf(item.name) : [];
          return (
            <div key={item.name} className="dock-space">
              <button
                type="button"
                role="tab"
                aria-selected={open}
                aria-expanded={open}
                tabIndex={open || (props.nav.space === null && item === props.spaces[0]) ? 0 : -1}
                className={`space-button dock-space-button${item.hidden ? " hidden-item" : ""}`}
                title={t(`spaces.${item.name}`)}
                data-space={item.name}
                onClick={(event) => {
                  doubleElsewhere(event);
                  if (event.detail < 2) props.onSelectSpace(item.name);
                }}
                onContextMenu={(event) => props.onSpaceMenu(event, item)}
              >
                <Icon size={16} aria-hidden="true" />
                {label(t(`spaces.${item.name}`))}
              </button>
              {open && (
                <div
                  className="dock-tabs"
                  role="tablist"
                  aria-orientation="vertical"
                  aria-label={t("app.tabsAria")}
                  onKeyDown={(event) => onTabListKey(event, true)}
                >
                  {tabs.length === 0 && !props.collapsed && <p className="dock-empty-text">{t("app.rightEdge.emptySpace")}</p>}
                  {tabs.map((tab) => {
                    const TabIcon = tabIcon(tab);
                    const isOpen = props.nav.tab === tab.name;
                    const listing = props.nav.listing === tab.name;
                    const name = isOpen ? t("app.rightEdge.closeTab") : tabTip(t, tab.name);
                    const widgets = listing ? props.widgetsOf(tab.name) : [];
                    return (
                      <div key={tab.name} className="dock-tab">
                        <button
                          type="button"
                          role="tab"
                          aria-selected={isOpen}
                          aria-expanded={listing}
                          tabIndex={isOpen || (props.nav.tab === null && tab === tabs[0]) ? 0 : -1}
                          className={`tab-button dock-tab-button${isOpen ? " active" : ""}${tab.hidden ? " hidden-item" : ""}`}
                          title={`${name} · ${t(listing ? "app.rightEdge.listClose" : "app.rightEdge.listHint")}`}
                          data-tab={tab.name}
                          onClick={(event) => pressTab(event, tab.name)}
                          onContextMenu={(event) => props.onTabMenu(event, tab)}
                        >
                          <TabIcon size={15} aria-hidden="true" />
                          {label(tabLabel(t, tab.name))}
                          {!isOpen && props.unseen.has(tab.name) && <span className="dot" />}
                        </button>
                        {listing && (
                          <ul className="dock-widgets">
                            {widgets.length === 0 && !props.collapsed && <li className="dock-empty-text">{t("app.rightEdge.emptySpace")}</li>}
                            {widgets.map((widget) => (
                              <li key={widget.key}>
                                <button
                                  type="button"
                                  className="dock-widget-button"
                                  data-dock-widget={widget.key}
                                  title={`${widget.name} · ${t(widget.inWindow ? "app.bringToFront" : "app.openWindow")}`}
                                  onClick={(event) => {
                                    doubleElsewhere(event);
                                    if (event.detail < 2) widget.open();
                                  }}
                                >
                                  {props.collapsed ? widget.name.slice(0, 2) : widget.name}
                                </button>
                              </li>
                            ))}
                          </ul>
                        )}
                      </div>
                    );
                  })}
                </div>
              )}
            </div>
          );
        })}
      </div>
      <div className="rail-actions rail-foot">
        <button
          type="button"
          className="icon-button rail-action"
          data-rail-action="collapse"
          title={t(props.collapsed ? "app.rightEdge.expand" : "app.rightEdge.collapse")}
          aria-label={t(props.collapsed ? "app.rightEdge.expand" : "app.rightEdge.collapse")}
          onClick={props.onToggleCollapsed}
        >
          {props.collapsed ? <ChevronsLeft size={15} /> : <ChevronsRight size={15} />}
        </button>
        <ActionButtons actions={[props.catalog]} />
        <Logo mode={props.mode} available={props.available} onCycle={props.onCycle} />
      </div>
    </aside>
  );
}

// What the docked rail's widget lists and tab menus need of the panel.
export interface DockWiring {
  modules: WidgetModule[];
  revealHidden: boolean;
  sets: WindowSets;
  launchWidget: (id: string) => void;
  gotoWidget: (id: string) => void;
  setNav: (nav: DockNav | ((nav: DockNav) => DockNav)) => void;
  // The tab the panel's body shows.
  setSelected: (tab: string) => void;
  openMenu: (x: number, y: number, entries: MenuEntry[]) => void;
  launchMenu: () => MenuItem;
}

// The docked rail with the panel's docked-only rules: which widgets a tab
// lists and how each opens, and a tab's menu.
type DockedRailProps = Omit<DockRailProps, "tabsOf" | "widgetsOf" | "onSelectSpace" | "onClickTab" | "onListTab" | "onSetNav" | "onTabMenu"> & {
  dock: DockWiring;
};

export function DockedRail({ dock, ...props }: DockedRailProps) {
  const { t } = useI18n();
  const { layout, nav } = props;
  const { modules, sets } = dock;
  const { openedInWindow, poppedOut } = sets;

  const widgetsOf = (tab: string): DockWidget[] => {
    const widgets: DockWidget[] = widgetsOfTab(layout, modules, tab)
      .filter((m) => isEnabled(layout, m.id))
      .map((module) => ({
        key: module.id,
        name: moduleName(module, t),
        inWindow: openedInWindow.has(module.id) || poppedOut.has(module.id),
        open() {
          const id = module.id;
          if (openedInWindow.has(module.id)) void import("../detach").then((unit) => unit.openInOwnWindow(module, sets));
          else if (isLaunchable(module, layout)) dock.launchWidget(module.id);
          else {
            // A widget that cannot leave the panel is shown in the body.
            dock.setNav((current) => ({ ...current, tab }));
            dock.gotoWidget(id);
          }
        },
      }));
    if (isBuiltinTab(tab)) return widgets;
    const instances = instancesOf(layout, tab).map(({ type, name }) => {
      const inWindow = openedInWindow.has(instanceKey(type, name));
      const module = registry.find(type);
      return {
        key: name,
        name,
        inWindow,
        open: () => {
          if (inWindow && module) void import("../detach").then((unit) => unit.openInstanceInWindow(module, name, sets));
          else dock.setNav((current) => (current.tab === tab ? current : { ...current, tab }));
        },
      };
    });
    return [...widgets, ...instances];
  };

  const onTabMenu = (event: ReactMouseEvent, tab: ShownTab) => {
    event.preventDefault();
    const listing = nav.listing === tab.name;
    const dockTabs = nav.space ? visibleTabs(layout, nav.space, modules, dock.revealHidden) : [];
    dock.openMenu(event.currentTarget.getBoundingClientRect().right, event.clientY, [
      {
        key: "list",
        label: t(listing ? "app.rightEdge.listCollapse" : "app.rightEdge.listExpand"),
        onSelect: () => dock.setNav((current) => toggleDockList(current, tab.name)),
      },
      "separator",
      dock.launchMenu(),
      hideEntry(t, "tab", tab.name, tab.hidden, dockTabs.filter((v) => !v.hidden).length <= 1),
    ]);
  };

  return (
    <DockRail
      {...props}
      tabsOf={(name) => visibleTabs(layout, name, modules, dock.revealHidden)}
      widgetsOf={widgetsOf}
      onSelectSpace={(name) => {
        const next = selectDockSpace(nav, name);
        dock.setNav(next);
        if (next.space !== null) void deviceStore().set({ activeSpace: next.space });
      }}
      onClickTab={(tab) => {
        dock.setNav((current) => clickDockTab(current, tab));
        dock.setSelected(tab);
      }}
      onListTab={(tab) => dock.setNav((current) => toggleDockList(current, tab))}
      onSetNav={(next) => {
        dock.setNav(next);
        if (next.tab !== null) dock.setSelected(next.tab);
      }}
      onTabMenu={onTabMenu}
    />
  );
}
