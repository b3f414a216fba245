import { LayoutGrid, MoreHorizontal, Pin, Settings, Store, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { quitApp, takeLastCrash, type CrashReport } from "../commands/shell";
import { markPopoverMoved, parkPopover, setPinned } from "../commands/windows";
import { currentWindow, listen } from "../host";
import { moduleName, useI18n } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { safeUnlisten } from "../log/safe-unlisten";
import { PROFILE_CHANGED, setPreSwitchHook, switchProfile } from "../profiles";
import { appConfigStore, deviceStore } from "../records";
import { reloadAllStores } from "../store";
import { EmptyState } from "../ui";
import { countWidgetOpens, startPopoverUsage } from "../usage";
import { registry, useRegistry } from "../widgets";
import { LAUNCH_RECENTS_MAX, launchSubmenu } from "../widgets/menu";
import {
  activeSpaceOf,
  activeTabOf,
  addOrRemoveMany,
  instancesOf,
  isEnabled,
  mostRecentFirst,
  setIfFlag,
  tabOfWidget,
  userTabs,
  visibleSpaces,
  visibleTabs,
  widgetsOfTab,
} from "../widgets/layout";
import { builtinTab, isBuiltinTab, QUICK_TAB, type SpaceName } from "../widgets/spaces";
import type { MenuEntry, WidgetModule } from "../widgets/types";
import { versionOnce } from "./clipboard";
import { ContextMenu } from "./ContextMenu";
import { CrashNotice, RuntimeErrorBanner } from "./CrashViews";
import { receiveDeepLinks } from "./deeplinks";
import { detachWidget, openInOwnWindow, type WindowSets } from "./detach";
import { ConfigDialog, InfoDialog, MoveDialog, NewTabDialog } from "./dialogs";
import { hideEntry, hideableLabel, type Hideable } from "./popover/hiding";
import { useModuleServices } from "./popover/module-services";
import { usePinOutRestore } from "./popover/pin-out-restore";
import { useShellEvents } from "./popover/shell-events";
import { SpaceSwitcher } from "./popover/SpaceSwitcher";
import { BarRows, StatusBar } from "./popover/StatusBar";
import { TabBar } from "./popover/TabBar";
import { useTrayPushes } from "./popover/tray-pushes";
import { useWindowKeys } from "./popover/window-keys";
import { usePanelMode } from "./popover/panel-mode";
import { CompactRail, DockRail, Logo, type DockWidget, type RailAction } from "./popover/Rails";
import { clickDockTab, DOCK_CLOSED, dragBlocker, selectDockSpace, toggleDockList, type DockNav } from "./panel-layout";
import { isLaunchable, markSeenToday, trayLaunchItems } from "./rules";
import { useScheduleHealth } from "./schedule";
import { useScrollFollow, type ScrollTarget } from "./scroll-follow";
import { layoutStore } from "./stores";
import { deleteUserTab } from "./user-tab-actions";
import { openCatalog, openSettings } from "./secondary-windows";
import { useThemeAttribute } from "./theme";
import { ToastHost, withdrawToast } from "./toast";
import { useSuspension } from "./visibility";
import { removedToastKey, WidgetStack, type StackDialog, type StackItem } from "./WidgetStack";

const log = moduleLogger("popover");
const dragLog = moduleLogger("drag");
const ignore = () => undefined;
const SAVE_TAB_MS = 800;
const SEEN_AFTER_MS = 2000;

type Dialog = StackDialog | { kind: "newTab" };
type Menu = { x: number; y: number; entries: MenuEntry[] };

function withMember(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  return on ? new Set([...set, id]) : new Set([...set].filter((v) => v !== id));
}

export function PopoverShell() {
  const { t } = useI18n();
  const modules = useRegistry(registry);
  const layout = layoutStore().use();
  const device = deviceStore().use();
  const config = appConfigStore().use();
  const storesReady = layoutStore().ready() && deviceStore().ready();
  const [revealHidden, setRevealHidden] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [pinned, setPinnedFlag] = useState(false);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [crash, setCrash] = useState<CrashReport | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [lastDeepLink, setLastDeepLink] = useState<string | null>(null);
  const [openedInWindow, setOpenedInWindow] = useState<ReadonlySet<string>>(new Set());
  const [poppedOut, setPoppedOut] = useState<ReadonlySet<string>>(new Set());
  const restoredTab = useRef(false);
  const theme = useThemeAttribute(config.theme);
  const [scrollTarget, setScrollTarget] = useState<ScrollTarget | null>(null);
  const [dockNav, setDockNav] = useState<DockNav>(DOCK_CLOSED);
  // A profile switch is under way: the body shows nothing until "profile-changed".
  const [switching, setSwitching] = useState(false);
  const bodyRef = useRef<HTMLElement>(null);
  const schedule = useScheduleHealth();
  const { visible, suspended, following } = useSuspension(pinned, () => {
    setDialog(null);
    setMenu(null);
  });

  const closeMenu = useCallback(() => setMenu(null), []);
  const closeDialog = useCallback(() => setDialog(null), []);

  useModuleServices(modules, layout, layoutStore().ready());
  useScrollFollow(scrollTarget, bodyRef, () => setScrollTarget(null));

  const spaces = visibleSpaces(layout, revealHidden);
  const space = activeSpaceOf(device.activeSpace ?? layout.activeSpace, spaces);
  const tabs = visibleTabs(layout, space, modules, revealHidden);
  const panel = usePanelMode({
    device,
    config,
    ready: storesReady && appConfigStore().ready(),
    bodyShown: dockNav.tab !== null || dialog !== null || menu !== null,
    pinned,
  });
  const docked = panel.mode === "right-edge";
  // Docked, the body shows the rail's open tab, or nothing.
  const activeTab = docked ? dockNav.tab : activeTabOf(selected, tabs);
  const unseen = useMemo(() => {
    const seen = new Set(layout.seenModules ?? []);
    return new Set(modules.filter((m) => !m.multiInstance && isEnabled(layout, m.id) && !seen.has(m.id)).map((m) => tabOfWidget(layout, m)));
  }, [modules, layout]);

  // Entering the docked rail opens the current space with no tab.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the rail starts afresh each time the panel docks.
    if (docked) setDockNav({ space, tab: null, listing: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only entering the dock resets it.
  }, [docked]);

  // Stores first loaded: the last tab comes back once.
  useEffect(() => {
    if (restoredTab.current || !deviceStore().ready()) return;
    restoredTab.current = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the saved tab is known only once the device store has loaded, which this effect waits for.
    if (typeof device.lastActiveTab === "string") setSelected(device.lastActiveTab);
  }, [device]);

  useEffect(() => {
    if (!restoredTab.current || activeTab === null || activeTab === device.lastActiveTab) return;
    const timer = setTimeout(() => void deviceStore().set({ lastActiveTab: activeTab }), SAVE_TAB_MS);
    return () => clearTimeout(timer);
  }, [activeTab, device.lastActiveTab]);

  const items: StackItem[] = useMemo(() => {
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
  const disabledHere = activeTab !== null ? widgetsOfTab(layout, modules, activeTab).filter((m) => !isEnabled(layout, m.id)) : [];

  // Seen days, once the shown set of widgets has been still for 2 s.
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

  // A built-in tab that becomes the active one counts its widgets as opened.
  const countedTab = useRef<string | null>(null);
  useEffect(() => {
    if (!storesReady || activeTab === null || countedTab.current === activeTab) return;
    countedTab.current = activeTab;
    if (isBuiltinTab(activeTab) && shownIds !== "") void countWidgetOpens(shownIds.split(",")).catch(ignore);
  }, [storesReady, activeTab, shownIds]);

  // Another tab or space starts at the top, unless a widget is being shown.
  useEffect(() => {
    if (scrollTarget === null && bodyRef.current) bodyRef.current.scrollTop = 0;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of tab or space scrolls; a cleared target must not.
  }, [activeTab, space]);

  useTrayPushes({ config, configReady: appConfigStore().ready(), storesReady, recentLaunched: device.recentLaunched, layout, t });

  // The view sets and what the event handlers below need of this render.
  const sets: WindowSets = {
    t,
    theme,
    openedInWindow,
    poppedOut,
    setOpenedInWindow: (id, on) => setOpenedInWindow((set) => withMember(set, id, on)),
    setPoppedOut: (id, on) => setPoppedOut((set) => withMember(set, id, on)),
  };
  const latest = useRef({ sets, layout });
  latest.current = { sets, layout };

  const launchWidget = useCallback((id: string) => {
    const module = registry.find(id);
    if (!isLaunchable(module, latest.current.layout)) {
      log.info(`launch ${id}: no es lanzable (apagado o desinstalado), se ignora`);
      return;
    }
    const section = document.querySelector<HTMLElement>(`section[data-widget-id="${CSS.escape(id)}"]`);
    void detachWidget(module as WidgetModule, { ...latest.current.sets, section });
  }, []);

  const enabledModules = modules.filter((m) => isEnabled(layout, m.id));
  usePinOutRestore({
    ready: storesReady,
    profile: typeof device.activeProfile === "string" ? device.activeProfile : "default",
    enabledIds: enabledModules.map((m) => m.id).join(","),
    pinnedOut: device.pinnedOut,
    modules,
    layout,
    sets,
  });

  // A shown tab's widgets count as seen.
  useEffect(() => {
    if (!storesReady || items.length === 0) return;
    const seen = layout.seenModules ?? [];
    const fresh = items.map((item) => item.module.id).filter((id) => !seen.includes(id));
    if (fresh.length > 0) void layoutStore().mutate((value) => ({ ...value, seenModules: addOrRemoveMany(value.seenModules, fresh, true) }));
  }, [items, layout.seenModules, storesReady]);

  useEffect(() => receiveDeepLinks(setLastDeepLink), []);

  // The widget views unmount before a switch changes anything (drafts are
  // written as they go) and come back when "profile-changed" arrives.
  useEffect(() => {
    setPreSwitchHook(() => flushSync(() => setSwitching(true)));
    const stop = listen(PROFILE_CHANGED, () => setSwitching(false));
    return () => {
      setPreSwitchHook(null);
      safeUnlisten(stop);
    };
  }, []);
  useEffect(() => startPopoverUsage(), []);

  useEffect(() => {
    void versionOnce().then((answer) => {
      // The start-up benchmark waits for the page's first answered command.
      document.documentElement.dataset.firstCall = "1";
      setVersion(answer);
    });
    void takeLastCrash().then(
      (report) => setCrash(report),
      (error: unknown) => log.warn(`take_last_crash: ${describeError(error)}`),
    );
  }, []);

  const selectSpace = useCallback(
    (name: SpaceName) => {
      if (selected === QUICK_TAB) setSelected(null);
      void deviceStore().set({ activeSpace: name });
    },
    [selected],
  );

  const hide = useCallback(() => {
    parkPopover().catch((error: unknown) => {
      log.warn(`park_popover falló (${describeError(error)}); escondo sin espejo`);
      void currentWindow().hide().catch(ignore);
    });
  }, []);

  const togglePin = () => {
    const next = !pinned;
    setPinnedFlag(next);
    void setPinned(next).catch(ignore);
  };

  useWindowKeys({
    menuOpen: menu !== null,
    dialogOpen: dialog !== null,
    closeMenu,
    closeDialog,
    hide,
    spaces,
    space,
    tabs,
    selectSpace,
    selectTab: setSelected,
  });

  useShellEvents({
    widgetClosed: (id) => {
      setOpenedInWindow((set) => withMember(set, id, false));
      setPoppedOut((set) => withMember(set, id, false));
      void reloadAllStores().catch(ignore);
    },
    launchWidget,
    openModuleWindow: (id) => {
      const module = registry.find(id);
      if (module?.window) openInOwnWindow(module, latest.current.sets);
    },
    gotoWidget,
    switchTab: setSelected,
  });

  function gotoWidget(id: string): void {
    const module = registry.find(id);
    if (!module) {
      log.info(`salto ${id}: no hay ningún widget con ese id en esta plataforma`);
      return;
    }
    const current = layoutStore().get();
    const tab = tabOfWidget(current, module);
    const tabSpace = builtinTab(tab)?.space ?? userTabs(current).find((u) => u.name === tab)?.space;
    if ((current.hiddenTabs ?? []).includes(tab) || (tabSpace && (current.hiddenSpaces ?? []).includes(tabSpace))) setRevealHidden(true);
    void layoutStore().mutate((value) => ({
      ...value,
      disabledModules: setIfFlag(value.disabledModules, id, false),
      collapsedWidgets: setIfFlag(value.collapsedWidgets, id, false),
    }));
    void deviceStore().mutate((value) => ({
      ...value,
      ...(tabSpace ? { activeSpace: tabSpace } : {}),
      recentWidgets: mostRecentFirst(value.recentWidgets, id),
    }));
    setSelected(tab);
    if (docked && tabSpace) setDockNav({ space: tabSpace as SpaceName, tab, listing: null });
    setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 }));
  }

  const openMenu = (x: number, y: number, entries: MenuEntry[]) => setMenu({ x, y, entries });
  const launchMenu = () =>
    launchSubmenu(
      t,
      trayLaunchItems(
        device.recentLaunched,
        (id) => registry.find(id),
        layout,
        (m) => moduleName(m, t),
        LAUNCH_RECENTS_MAX,
      ),
      {
        launch: launchWidget,
      },
    );

  const statusModules = storesReady ? enabledModules.filter((m) => m.statusItem) : [];
  const barRowModules = storesReady ? enabledModules.filter((m) => m.barRow) : [];

  const hiddenCount = (layout.hiddenTabs ?? []).length + (layout.hiddenSpaces ?? []).length;
  const bringBack = (kind: Hideable, key: string, name: string): MenuEntry => ({
    ...hideEntry(t, kind, name, true, false),
    key,
    label: hideableLabel(t, kind, name),
  });
  const overflowEntries = (): MenuEntry[] => [
    {
      key: "bring-back",
      label: t("app.unhideMenu", { n: hiddenCount }),
      title: t("app.unhideMenuHint"),
      disabled: hiddenCount === 0,
      submenu: [
        ...(layout.hiddenSpaces ?? []).map((name) => bringBack("space", `s-${name}`, name)),
        ...(layout.hiddenTabs ?? []).map((name) => bringBack("tab", `t-${name}`, name)),
      ],
    },
    { key: "show-hidden", label: t("app.showHidden"), title: t("app.showHiddenHint"), checked: revealHidden, onSelect: () => setRevealHidden((v) => !v) },
    "separator",
    { key: "settings", label: t("app.settings"), onSelect: () => openSettings(t, theme) },
    "separator",
    { key: "quit", label: t("app.overflow.quit"), danger: true, onSelect: () => void quitApp().catch(ignore) },
  ];

  // While pinned, the header and the compact rail move the window.
  const dragWindow = (event: React.MouseEvent<HTMLElement>) => {
    if (event.button !== 0 || !pinned || docked) return;
    const blocker = dragBlocker(event.target as Element, event.currentTarget);
    if (blocker !== null) {
      dragLog.info(`skip: ${blocker.tagName.toLowerCase()} es control`);
      return;
    }
    void markPopoverMoved().catch(ignore);
    const window = currentWindow();
    void window.setFocus().catch(ignore);
    void window.startDragging().catch((error: unknown) => dragLog.warn(`startDragging falló: ${describeError(error)}`));
  };

  const pinAction: RailAction = { key: "pin", icon: Pin, label: t("app.pin.aria"), pressed: pinned, onClick: togglePin };
  const moreAction: RailAction = {
    key: "more",
    icon: MoreHorizontal,
    label: t("app.overflow.title"),
    onClick: (event) => {
      const box = event.currentTarget.getBoundingClientRect();
      setMenu({ x: docked ? box.right : box.left, y: docked ? box.top : box.bottom, entries: overflowEntries() });
    },
  };
  const catalogAction: RailAction = { key: "catalog", icon: Store, label: t("app.openCatalog"), onClick: () => openCatalog(t, theme) };
  const settingsAction: RailAction = { key: "settings", icon: Settings, label: t("app.settings"), onClick: () => openSettings(t, theme) };

  const spaceMenu = (event: React.MouseEvent, item: { name: SpaceName; hidden: boolean }) => {
    event.preventDefault();
    openMenu(docked ? (event.currentTarget.getBoundingClientRect().right ?? event.clientX) : event.clientX, event.clientY, [
      hideEntry(t, "space", item.name, item.hidden, spaces.filter((v) => !v.hidden).length <= 1),
    ]);
  };

  const dockWidgets = (tab: string): DockWidget[] => {
    const widgets: DockWidget[] = widgetsOfTab(layout, modules, tab)
      .filter((m) => isEnabled(layout, m.id))
      .map((module) => ({
        key: module.id,
        name: moduleName(module, t),
        inWindow: openedInWindow.has(module.id) || poppedOut.has(module.id),
        open() {
          const id = module.id;
          if (openedInWindow.has(module.id)) openInOwnWindow(module, sets);
          else if (isLaunchable(module, layout)) launchWidget(module.id);
          else {
            // A widget that cannot leave the panel is shown in the body.
            setDockNav((nav) => ({ ...nav, tab }));
            gotoWidget(id);
          }
        },
      }));
    if (isBuiltinTab(tab)) return widgets;
    const instances = instancesOf(layout, tab).map(({ name }) => ({
      key: name,
      name,
      inWindow: false,
      open: () => setDockNav((nav) => (nav.tab === tab ? nav : { ...nav, tab })),
    }));
    return [...widgets, ...instances];
  };

  const dockTabMenu = (event: React.MouseEvent, tab: { name: string; hidden: boolean; user: boolean }) => {
    event.preventDefault();
    const listing = dockNav.listing === tab.name;
    const dockTabs = dockNav.space ? visibleTabs(layout, dockNav.space, modules, revealHidden) : [];
    openMenu(event.currentTarget.getBoundingClientRect().right, event.clientY, [
      {
        key: "list",
        label: t(listing ? "app.rightEdge.listCollapse" : "app.rightEdge.listExpand"),
        onSelect: () => setDockNav((nav) => toggleDockList(nav, tab.name)),
      },
      "separator",
      launchMenu(),
      hideEntry(t, "tab", tab.name, tab.hidden, dockTabs.filter((v) => !v.hidden).length <= 1),
    ]);
  };

  const body = () => {
    if (!storesReady || suspended || switching) return null;
    if (items.length === 0 && activeTab !== null && !isBuiltinTab(activeTab)) {
      return (
        <EmptyState icon={LayoutGrid} title={t("app.emptyUserTab")} cta={{ label: t("app.openCatalog"), onClick: () => openCatalog(t, theme, activeTab) }} />
      );
    }
    if (items.length === 0 && (activeTab === null || isBuiltinTab(activeTab))) {
      return (
        <EmptyState
          icon={LayoutGrid}
          title={space === "Personal" ? t("app.emptyDefault") : t("app.emptySpace", { space: t(`spaces.${space}`) })}
          hint={t("app.emptyCatalog")}
          cta={{ label: t("app.openCatalog"), onClick: () => openCatalog(t, theme) }}
        />
      );
    }
    const userTab = activeTab !== null && !isBuiltinTab(activeTab);
    return (
      <>
        {userTab && items.length > 1 && (
          <div className="user-tab-bar">
            <strong>{activeTab}</strong>
            <button
              type="button"
              className="icon-button"
              title={t("app.deleteTabTitle")}
              aria-label={t("app.deleteTabAria", { tab: activeTab })}
              data-delete-tab
              onClick={() => void deleteUserTab(activeTab, setSelected)}
            >
              <Trash2 size={14} />
            </button>
          </div>
        )}
        <WidgetStack
          tab={activeTab ?? QUICK_TAB}
          items={items}
          layout={layout}
          collapseEnabled={config.widgetCollapseDisabled !== true}
          sets={sets}
          openDialog={setDialog}
          visible={visible && !suspended}
          launchMenu={launchMenu}
        />
        {disabledHere.length > 0 && (
          <div className="disabled-chips">
            <span>{t("app.disabledInTab")}</span>
            {disabledHere.map((module) => (
              <button
                key={module.id}
                type="button"
                className="chip"
                title={t("app.enableWidget", { widget: moduleName(module, t) })}
                onClick={() => {
                  withdrawToast(removedToastKey(module.id));
                  void layoutStore().mutate((value) => ({ ...value, disabledModules: setIfFlag(value.disabledModules, module.id, false) }));
                }}
              >
                {moduleName(module, t)}
              </button>
            ))}
          </div>
        )}
      </>
    );
  };

  const tabBar = (compact: boolean) => (
    <TabBar
      tabs={tabs}
      activeTab={activeTab}
      layout={layout}
      unseen={unseen}
      onSelect={setSelected}
      onMenu={openMenu}
      onNewTab={() => setDialog({ kind: "newTab" })}
      {...(compact ? { labels: true } : { onOpenCatalog: () => openCatalog(t, theme) })}
      menuHead={() => [launchMenu()]}
      onDeleteTab={(name) => void deleteUserTab(name, setSelected)}
    />
  );
  const mainBody = (
    <main ref={bodyRef} className="popover-body">
      {body()}
    </main>
  );
  const statusBar = <StatusBar modules={statusModules} schedule={schedule} version={version} onSwitchProfile={switchProfile} />;

  return (
    <div
      className={`popover${docked && dockNav.tab === null ? " dock-empty" : ""}`}
      data-view="popover"
      data-layout={panel.mode}
      data-space={space}
      data-tab={activeTab ?? ""}
      data-last-deep-link={lastDeepLink ?? undefined}
      data-on-screen={visible ? "shown" : "hidden"}
      data-following={following ? "1" : undefined}
    >
      {panel.mode === "right-edge" ? (
        <div className="dock-layout">
          <div className="dock-body">{dockNav.tab !== null && mainBody}</div>
          <DockRail
            mode={panel.mode}
            available={panel.available}
            onCycle={panel.cycle}
            spaces={spaces}
            nav={dockNav}
            collapsed={panel.collapsed}
            layout={layout}
            unseen={unseen}
            tabsOf={(name) => visibleTabs(layout, name, modules, revealHidden)}
            widgetsOf={dockWidgets}
            onSelectSpace={(name) => {
              const next = selectDockSpace(dockNav, name);
              setDockNav(next);
              if (next.space !== null) void deviceStore().set({ activeSpace: next.space });
            }}
            onClickTab={(tab) => {
              setDockNav((nav) => clickDockTab(nav, tab));
              setSelected(tab);
            }}
            onListTab={(tab) => setDockNav((nav) => toggleDockList(nav, tab))}
            onSetNav={(nav) => {
              setDockNav(nav);
              if (nav.tab !== null) setSelected(nav.tab);
            }}
            onTabMenu={dockTabMenu}
            onSpaceMenu={spaceMenu}
            onToggleCollapsed={() => panel.setCollapsed(!panel.collapsed)}
            topActions={[pinAction, settingsAction, moreAction]}
            catalog={catalogAction}
          />
        </div>
      ) : panel.mode === "compact-rail" ? (
        <div className="compact-layout" onMouseDown={(event) => (event.target as Element).closest(".compact-rail, .compact-head") && dragWindow(event)}>
          <CompactRail
            mode={panel.mode}
            available={panel.available}
            onCycle={panel.cycle}
            spaces={spaces}
            space={space}
            unseen={unseen}
            onSelectSpace={selectSpace}
            onSpaceMenu={spaceMenu}
            actions={[pinAction, catalogAction, moreAction]}
          />
          <div className="compact-main">
            <header className="compact-head">
              <strong className="compact-space">{t(`spaces.${space}`)}</strong>
              {statusBar}
            </header>
            {tabBar(true)}
            {mainBody}
          </div>
        </div>
      ) : (
        <>
          <header className="popover-head" onMouseDown={dragWindow}>
            <Logo mode={panel.mode} available={panel.available} onCycle={panel.cycle} />
            <SpaceSwitcher spaces={spaces} space={space} unseen={unseen} onSelect={selectSpace} onMenu={openMenu} />
            <span className="head-actions">
              <button
                type="button"
                className="icon-button"
                aria-pressed={pinned}
                aria-label={t("app.pin.aria")}
                title={t(pinned ? "app.pin.on" : "app.pin.off")}
                onClick={togglePin}
              >
                <Pin size={15} />
              </button>
              <button type="button" className="icon-button" aria-label={t("app.overflow.title")} data-overflow onClick={moreAction.onClick}>
                <MoreHorizontal size={15} />
              </button>
            </span>
          </header>
          {tabBar(false)}
          {/* FIXME: the search bar (app.config searchBar) and the header's search button open the command palette, which arrives on its own. */}
          {mainBody}
        </>
      )}
      <RuntimeErrorBanner />
      <ToastHost />
      <BarRows modules={barRowModules} />
      {panel.mode !== "compact-rail" && statusBar}
      {dialog?.kind === "config" && <ConfigDialog module={dialog.module} onClose={closeDialog} />}
      {dialog?.kind === "info" && <InfoDialog module={dialog.module} layout={layout} onClose={closeDialog} />}
      {dialog?.kind === "move" && <MoveDialog module={dialog.module} layout={layout} onClose={closeDialog} />}
      {dialog?.kind === "newTab" && <NewTabDialog space={space} layout={layout} onCreated={(name) => setSelected(name)} onClose={closeDialog} />}
      {menu && <ContextMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={closeMenu} />}
      {crash && <CrashNotice report={crash} onDismiss={() => setCrash(null)} />}
    </div>
  );
}
