import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { openLink } from "../commands/shell";
import { parkPopover } from "../commands/windows";
import { currentWindow } from "../host";
import { useI18n } from "../i18n";
import { CURRENT_PLATFORM } from "../lib/platform";
import { describeError, moduleLogger } from "../log";
import { switchProfile } from "../profiles";
import { appConfigStore, deviceStore, notificationHistoryStore } from "../records";
import { reloadAllStores } from "../store";
import { registry, useRegistry } from "../widgets";
import { activeSpaceOf, activeTabOf, isEnabled, tabOfWidget, visibleSpaces, visibleTabs, widgetsOfTab } from "../widgets/layout";
import { QUICK_TAB, type SpaceName } from "../widgets/spaces";
import { useInterfaceZoom, usePanelSurface } from "./appearance";
import { FirstStartGate, useHostEvent } from "./first-start";
import { DOCK_CLOSED, type DockNav } from "./panel-layout";
import type { PaletteItem } from "./palette/model";
import { FeedAddHost } from "./add-feed/host";
import { LibraryShellHost } from "./library-host";
import { collapseStateOf } from "./popover/collapse";
import { useDeepLinkNotices } from "./popover/deeplink-notices";
import { useGotoWidget } from "./popover/goto-widget";
import { hideEntry, tabLabel } from "./popover/hiding";
import { useLastCrash } from "./popover/last-crash";
import { rememberedTab, useLastTab } from "./popover/last-tab";
import { detachCode, launchMenuOf, useLaunchWidget } from "./popover/launch";
import { menuContextOf } from "./popover/menu-context";
import { useModuleServices } from "./popover/module-services";
import { panelOpeners } from "./popover/openers";
import { OverlayLayer } from "./popover/OverlayLayer";
import { useOverlays } from "./popover/overlays";
import { paletteSourcesOf, usePaletteCatalog } from "./popover/palette-sources";
import { choosePaletteItem } from "./popover/palette-choice";
import { PanelBody } from "./popover/PanelBody";
import { PanelHead } from "./popover/PanelHead";
import { usePanelMode } from "./popover/panel-mode";
import { PanelNotices } from "./popover/PanelNotices";
import { usePanelServices } from "./popover/panel-services";
import { usePin } from "./popover/pin";
import { usePinOutRestore } from "./popover/pin-out-restore";
import { railActions } from "./popover/rail-actions";
import { CompactLayout, DockedLayout } from "./popover/RailLayouts";
import { useMenuOpener } from "./popover/rail-menus";
import { SearchBar } from "./popover/SearchBar";
import { useSeenWidgets, useTabItems } from "./popover/seen";
import { useShellEvents } from "./popover/shell-events";
import { BarRows, StatusBar } from "./popover/StatusBar";
import { TabBar } from "./popover/TabBar";
import { useTrayPushes } from "./popover/tray-pushes";
import { useVisibleChecks } from "./popover/visible-checks";
import { windowDragger } from "./popover/window-drag";
import { overlayKeys, useWindowKeys } from "./popover/window-keys";
import { useWindowSets } from "./popover/window-sets";
import { useScheduleHealth } from "./schedule";
import { useScrollFollow, type ScrollTarget } from "./scroll-follow";
import { layoutStore } from "./stores";
import { useThemeAttribute } from "./theme";
import { SupportHeart, supportPage, useCountOpenings } from "./tour/Helps";
import { useSuspension } from "./visibility";

// The application menu's code arrives with the first menu or palette that shows it.
const appMenuCode = () => import("./popover/app-menu");

// What changes user tabs and their instances loads with its first use.
const tabActions = () => import("./user-tab-actions");

const log = moduleLogger("popover");
const ignore = () => undefined;

export function PopoverShell() {
  return <FirstStartGate panel={(holdPinned) => <PopoverPanel holdPinned={holdPinned} />} />;
}

function PopoverPanel({ holdPinned }: { holdPinned: boolean }) {
  const { t, tn, locale } = useI18n();
  const modules = useRegistry(registry);
  const layout = layoutStore().use();
  const device = deviceStore().use();
  const config = appConfigStore().use();
  const storesReady = layoutStore().ready() && deviceStore().ready();
  const [revealHidden, setRevealHidden] = useState(false);
  const [selected, setSelected] = useState<string | null>(() => rememberedTab(device));
  const { pinned, toggle: togglePin } = usePin(holdPinned);
  const overlays = useOverlays();
  const { dialog, setDialog, setMenu, palette, setPalette, setSettingsSheet } = overlays;
  const paletteCatalogEntries = usePaletteCatalog(palette !== null, locale, modules);
  const theme = useThemeAttribute(config.theme);
  const { sets, forget: forgetWindow } = useWindowSets(t, theme);
  const [scrollTarget, setScrollTarget] = useState<ScrollTarget | null>(null);
  const scrollTo = (id: string) => setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 }));
  const [dockNav, setDockNav] = useState<DockNav>(DOCK_CLOSED);
  const bodyRef = useRef<HTMLElement>(null);
  const schedule = useScheduleHealth();
  // Hiding an unpinned panel closes everything it shows.
  const { visible, suspended, following } = useSuspension(pinned, overlays.closeAll);
  usePanelSurface(config);
  useInterfaceZoom(config);

  useModuleServices(modules, layout, layoutStore().ready());
  useScrollFollow(scrollTarget, bodyRef, () => setScrollTarget(null));

  const spaces = visibleSpaces(layout, revealHidden);
  const space = activeSpaceOf(device.activeSpace ?? layout.activeSpace, spaces);
  const tabs = visibleTabs(layout, space, modules, revealHidden);
  const panel = usePanelMode({
    device,
    config,
    ready: storesReady && appConfigStore().ready(),
    // Whatever opens over the panel (the about sheet too) needs the body's width.
    bodyShown: dockNav.tab !== null || overlays.covered || overlays.shortcuts !== null,
    pinned,
  });
  const docked = panel.mode === "right-edge";
  const desktop = CURRENT_PLATFORM === "desktop";
  const [crash, dismissCrash] = useLastCrash({ t, theme, layoutKnown: panel.restored, docked });
  // Docked, the body shows the rail's open tab, or nothing.
  const activeTab = docked ? dockNav.tab : activeTabOf(selected, tabs);
  const unseen = useMemo(() => {
    const seen = new Set(layout.seenModules ?? []);
    return new Set(modules.filter((m) => !m.multiInstance && isEnabled(layout, m.id) && !seen.has(m.id)).map((m) => tabOfWidget(layout, m)));
  }, [modules, layout]);

  useVisibleChecks(desktop, visible);

  // Entering the docked rail opens the current space with no tab.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the rail starts afresh each time the panel docks.
    if (docked) setDockNav({ space, tab: null, listing: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only entering the dock resets it.
  }, [docked]);

  useLastTab(device, activeTab, setSelected);

  const items = useTabItems(activeTab, layout, modules);
  const disabledHere = activeTab !== null ? widgetsOfTab(layout, modules, activeTab).filter((m) => !isEnabled(layout, m.id)) : [];
  useSeenWidgets({ storesReady, visible, suspended, activeTab, items, layout });
  const collapse = collapseStateOf(items, sets.openedInWindow, layout, config);

  useTrayPushes({ config, configReady: appConfigStore().ready(), storesReady, recentLaunched: device.recentLaunched, layout, t });

  const launchWidget = useLaunchWidget(sets, layout);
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

  const gotoWidget = useGotoWidget({
    docked,
    reveal: () => setRevealHidden(true),
    select: setSelected,
    closeSheets: () => {
      setPalette(null);
      setSettingsSheet(null);
      overlays.setCatalogSheet(null);
    },
    setDockNav,
    scrollTo,
  });
  const { switching, version } = usePanelServices(gotoWidget);
  useHostEvent("open-about", () => overlays.setAbout(true));
  useDeepLinkNotices();

  const selectSpace = (name: SpaceName) => {
    if (selected === QUICK_TAB) setSelected(null);
    void deviceStore().set({ activeSpace: name });
  };

  const hide = useCallback(() => {
    parkPopover().catch((error: unknown) => {
      log.warn(`park_popover falló (${describeError(error)}); escondo sin espejo`);
      void currentWindow().hide().catch(ignore);
    });
  }, []);

  useCountOpenings(visible, holdPinned);

  const open = panelOpeners({ t, theme, overlays, settingsInWindow: docked && desktop });

  useWindowKeys({
    onboarding: false,
    ...overlayKeys(overlays),
    hide,
    openSettings: () => open.openSettings(),
    openShortcuts: open.openShortcuts,
    undoable: (id) => registry.find(id)?.undoable !== false,
    spaces,
    space,
    tabs,
    selectSpace,
    selectTab: setSelected,
  });

  useShellEvents({
    widgetClosed: (id) => {
      forgetWindow(id);
      void reloadAllStores().catch(ignore);
    },
    launchWidget,
    openModuleWindow: (id) => {
      const module = registry.find(id);
      if (module?.window) void detachCode().then((unit) => unit.openInOwnWindow(module, sets));
    },
    gotoWidget,
    switchTab: setSelected,
    openSettings: () => open.openSettings(),
    openLaunch: () => open.openPalette("launch"),
    openCatalog: open.openCatalog,
    openNotifCenter: open.openNotifCenter,
    // The first-start gate answers these itself; the sheet makes way.
    startTour: () => setSettingsSheet(null),
    reopenOnboarding: () => setSettingsSheet(null),
    enterDocked: () => panel.setMode("right-edge"),
  });

  // While the panel is only the docked rail, its menus open in a window of their own.
  const openMenu = useMenuOpener({
    inRailWindow: docked && dockNav.tab === null && desktop,
    theme,
    openInPage: (x, y, entries) => setMenu({ x, y, entries }),
  });
  const launchMenu = () => launchMenuOf({ t, device, layout, search: () => open.openPalette("launch"), launch: launchWidget });

  const statusModules = storesReady ? enabledModules.filter((m) => m.statusItem) : [];
  const barRowModules = storesReady ? enabledModules.filter((m) => m.barRow) : [];

  const menuContext = menuContextOf({
    t,
    tn,
    config,
    hiddenSpaces: layout.hiddenSpaces ?? [],
    hiddenTabs: layout.hiddenTabs ?? [],
    docked,
    compact: panel.mode === "compact-rail",
    revealHidden,
    toggleRevealHidden: () => setRevealHidden((v) => !v),
    collapsible: collapse.collapsible,
    allCollapsed: collapse.allCollapsed,
    toggleCollapseAll: collapse.toggleAll,
    // Read when the menu opens: the history's store loads after the first frame.
    unseenNotifications: (notificationHistoryStore().get().records ?? []).filter((record) => !record.read).length,
    launchSubmenu: launchMenu().submenu ?? [],
    openSettings: open.openSettings,
    openCatalog: () => open.openCatalog(),
    newTab: () => setDialog({ kind: "newTab" }),
    openShortcuts: () => open.openShortcuts(),
    openNotifications: open.openNotifCenter,
    openAbout: () => overlays.setAbout(true),
    openSupport: () => void openLink(supportPage(locale)).catch(ignore),
    enterDocked: () => panel.setMode("right-edge"),
    leaveDocked: () => panel.setMode("normal"),
    toggleCompact: () => panel.setMode(panel.mode === "compact-rail" ? "normal" : "compact-rail"),
  });
  const appMenuEntries = () => appMenuCode().then((unit) => unit.menuEntries(unit.appMenuItems(menuContext)));
  const openAppMenu = (x: number, y: number) => void appMenuEntries().then((entries) => openMenu(x, y, entries));

  const choose = (item: PaletteItem, how: "launch" | "pick") => {
    const shown = palette;
    setPalette(null);
    choosePaletteItem(
      {
        t,
        openFloatForm: (module) => setDialog({ kind: "float", module }),
        openCatalogFor: open.openCatalogFor,
        openCatalog: open.openCatalog,
        scrollTo,
        launch: launchWidget,
        show: gotoWidget,
      },
      shown,
      item,
      how,
    );
  };

  const dragWindow = windowDragger(pinned, docked);
  const actions = railActions({
    t,
    theme,
    docked,
    pinned,
    togglePin,
    search: () => open.openPalette("jump"),
    catalog: () => open.openCatalogFor(null),
    appMenuEntries,
    openMenu,
  });

  const spaceMenu = (event: React.MouseEvent, item: { name: SpaceName; hidden: boolean }) => {
    event.preventDefault();
    openMenu(docked ? (event.currentTarget.getBoundingClientRect().right ?? event.clientX) : event.clientX, event.clientY, [
      hideEntry(t, "space", item.name, item.hidden, spaces.filter((v) => !v.hidden).length <= 1),
    ]);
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
      {...(compact ? { labels: true } : { onOpenCatalog: () => open.openCatalogFor(null) })}
      menuHead={() => [launchMenu()]}
      onDeleteTab={(name) => void tabActions().then((unit) => unit.deleteUserTab(name, setSelected))}
      heart={<SupportHeart blocked={holdPinned || dialog !== null || overlays.about || overlays.notifCenter} openMenu={openMenu} />}
    />
  );
  const mainBody = (
    <main ref={bodyRef} className="popover-body">
      {storesReady && !suspended && !switching && (
        <PanelBody
          activeTab={activeTab}
          space={space}
          items={items}
          disabledHere={disabledHere}
          layout={layout}
          collapseEnabled={collapse.enabled}
          sets={sets}
          visible={visible && !suspended}
          closedAt={overlays.closedAt}
          openDialog={setDialog}
          launchMenu={launchMenu}
          openCatalog={(tab) => open.openCatalogFor(tab ?? null)}
          addWidget={(tab) => setPalette({ mode: "add", query: "", targetTab: tab })}
          selectTab={setSelected}
        />
      )}
    </main>
  );
  const Rails = panel.rails;
  const logo = { mode: panel.mode, available: panel.available, onCycle: panel.cycle };
  const statusBar = (
    <StatusBar modules={statusModules} schedule={schedule} version={version} onSwitchProfile={switchProfile} onOpenNotifications={open.openNotifCenter} />
  );

  return (
    <div
      className={`popover${docked && dockNav.tab === null ? " dock-empty" : ""}`}
      data-view="popover"
      data-layout={panel.mode}
      data-space={space}
      data-tab={activeTab ?? ""}
      data-on-screen={visible ? "shown" : "hidden"}
      data-following={following ? "1" : undefined}
    >
      {panel.mode === "right-edge" && Rails ? (
        <DockedLayout
          Rails={Rails}
          body={dockNav.tab !== null && mainBody}
          rail={{
            ...logo,
            spaces,
            nav: dockNav,
            collapsed: panel.collapsed,
            layout,
            unseen,
            onSpaceMenu: spaceMenu,
            onToggleCollapsed: () => panel.setCollapsed(!panel.collapsed),
            topActions: [actions.search, actions.pin, actions.settings, actions.more],
            catalog: actions.catalog,
            dock: { modules, revealHidden, sets, launchWidget, gotoWidget, setNav: setDockNav, setSelected, openMenu, launchMenu },
          }}
        />
      ) : panel.mode === "compact-rail" && Rails ? (
        <CompactLayout
          Rails={Rails}
          rail={{
            ...logo,
            spaces,
            space,
            unseen,
            onSelectSpace: selectSpace,
            onSpaceMenu: spaceMenu,
            actions: [actions.search, actions.pin, actions.catalog, actions.more],
          }}
          spaceName={t(`spaces.${space}`)}
          statusBar={statusBar}
          tabBar={tabBar(true)}
          body={mainBody}
          onDrag={dragWindow}
        />
      ) : (
        <>
          <PanelHead
            {...logo}
            spaces={spaces}
            space={space}
            unseen={unseen}
            onSelectSpace={selectSpace}
            onMenu={openMenu}
            searchButton={config.searchBar !== true}
            onSearch={() => open.openPalette("jump")}
            pinned={pinned}
            onTogglePin={togglePin}
            onMore={actions.more.onClick}
            onDrag={dragWindow}
            onAppMenu={openAppMenu}
          />
          {tabBar(false)}
          {config.searchBar === true && <SearchBar onOpen={(query) => open.openPalette("jump", query)} />}
          {mainBody}
        </>
      )}
      <PanelNotices desktop={desktop} />
      <LibraryShellHost
        pinned={pinned}
        libraryEnabled={isEnabled(layout, "library")}
        closeOthers={() => {
          setSettingsSheet(null);
          setDialog(null);
          setPalette(null);
        }}
      />
      <BarRows modules={barRowModules} />
      {panel.mode !== "compact-rail" && statusBar}
      <OverlayLayer
        overlays={overlays}
        layout={layout}
        space={space}
        config={config}
        holdPinned={holdPinned}
        menuContext={menuContext}
        paletteSources={paletteSourcesOf({ palette, modules, layout, t, desktop, catalog: paletteCatalogEntries, openDialog: setDialog })}
        recentWidgets={Array.isArray(device.recentWidgets) ? device.recentWidgets : []}
        paletteTargetLabel={palette?.targetTab === undefined ? undefined : tabLabel(t, palette.targetTab)}
        onChoose={choose}
        onBrowseCatalog={(tab) => open.openCatalogFor(tab)}
        onGoToWidget={gotoWidget}
        onTabCreated={(name) => setSelected(name)}
        crash={crash}
        dismissCrash={dismissCrash}
      />
      <FeedAddHost layout={layout} activeTab={activeTab} space={space} onDone={(tab) => setSelected(tab)} />
    </div>
  );
}
