import { MoreHorizontal, Pin, Search, Settings, Store } from "../ui/lucide";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { paletteCatalog } from "../catalog/palette";
import { openLink } from "../commands/shell";
import { markPopoverMoved, parkPopover, setPinned } from "../commands/windows";
import { currentWindow } from "../host";
import { moduleName, useI18n } from "../i18n";
import { CURRENT_PLATFORM } from "../lib/platform";
import { describeError, moduleLogger } from "../log";
import { switchProfile } from "../profiles";
import { appConfigStore, deviceStore, notificationHistoryStore } from "../records";
import { isPrivateSession, reloadAllStores } from "../store";
import { registry, useRegistry } from "../widgets";
import { activeSpaceOf, activeTabOf, addOrRemoveMany, isEnabled, tabOfWidget, visibleSpaces, visibleTabs, widgetsOfTab } from "../widgets/layout";
import { LAUNCH_RECENTS_MAX, launchSubmenu } from "../widgets/menu";
import { QUICK_TAB, type SpaceName } from "../widgets/spaces";
import type { WidgetModule } from "../widgets/types";
import { useInterfaceZoom, usePanelSurface } from "./appearance";
import { RuntimeErrorBanner } from "./CrashViews";
import type { WindowSets } from "./detach";
import { FirstStartGate, useHostEvent } from "./first-start";
import { DOCK_CLOSED, dragBlocker, type DockNav } from "./panel-layout";
import type { CatalogEntry, PaletteItem, PaletteMode, Verb } from "./palette/model";
import { useDeepLinkNotices } from "./popover/deeplink-notices";
import { useGotoWidget } from "./popover/goto-widget";
import { hideEntry, tabLabel } from "./popover/hiding";
import { useLastCrash } from "./popover/last-crash";
import { LibraryShellHost } from "./library-host";
import { menuContextOf } from "./popover/menu-context";
import { useModuleServices } from "./popover/module-services";
import { OverlayLayer } from "./popover/OverlayLayer";
import { FeedAddHost } from "./add-feed/host";
import { choosePaletteItem } from "./popover/palette-choice";
import { useOverlays } from "./popover/overlays";
import { PanelBody } from "./popover/PanelBody";
import { PanelHead } from "./popover/PanelHead";
import { usePanelMode } from "./popover/panel-mode";
import { usePanelServices } from "./popover/panel-services";
import { usePinOutRestore } from "./popover/pin-out-restore";
import { useMenuOpener } from "./popover/rail-menus";
import type { RailAction } from "./popover/Rails";
import { useSeenWidgets, useTabItems } from "./popover/seen";
import { useShellEvents } from "./popover/shell-events";
import { SearchBar } from "./popover/SearchBar";
import { BarRows, StatusBar } from "./popover/StatusBar";
import { TabBar } from "./popover/TabBar";
import { useTrayPushes } from "./popover/tray-pushes";
import { useWindowKeys } from "./popover/window-keys";
import { isLaunchable, trayLaunchItems } from "./rules";
import { useScheduleHealth } from "./schedule";
import { useScrollFollow, type ScrollTarget } from "./scroll-follow";
import { openCatalog, openSettings, setPendingTab } from "./secondary-windows";
import { StoreSetAsideNotice } from "./set-aside-notice";
import type { OpenAt } from "./settings/SettingsView";
import { layoutStore } from "./stores";
import { useThemeAttribute } from "./theme";
import { ToastHost } from "./toast";
import { SupportHeart, supportPage, useCountOpenings } from "./tour/Helps";
import { checkIfStale, startUpdateListeners } from "./updater/flow";
import { UpdateBanner } from "./updater/UpdateViews";
import { useSuspension } from "./visibility";

// Calendar files: the dialog's code arrives with the shell's first frame.
const IcsImport = lazy(() => import("./ics/IcsImport"));

// The application menu's code arrives with the first menu or palette that shows it.
const appMenuCode = () => import("./popover/app-menu");

const log = moduleLogger("popover");
const dragLog = moduleLogger("drag");
const ignore = () => undefined;
const SAVE_TAB_MS = 800;

const VERB_DIALOG: Record<Verb, "config" | "info" | "move"> = { configure: "config", info: "info", move: "move" };

function withMember(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  return on ? new Set([...set, id]) : new Set([...set].filter((v) => v !== id));
}

// Widget windows and pop-outs: their code loads with the first use.
const detachCode = () => import("./detach");

// What changes user tabs and their instances loads with its first use.
const tabActions = () => import("./user-tab-actions");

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
  const [selected, setSelected] = useState<string | null>(null);
  const [pinned, setPinnedFlag] = useState(false);
  const overlays = useOverlays();
  const { dialog, setDialog, menu, setMenu, palette, setPalette, setSettingsSheet } = overlays;
  // The catalog's widgets join the palette once it opens; installed ones are modules already.
  const [catalogEntries, setCatalogEntries] = useState<CatalogEntry[]>([]);
  const paletteOpen = palette !== null;
  useEffect(() => {
    if (!paletteOpen) return;
    let live = true;
    paletteCatalog(locale)
      .then((entries) => {
        if (live) setCatalogEntries(entries);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [paletteOpen, locale]);
  const paletteCatalogEntries = useMemo(() => catalogEntries.filter((entry) => !modules.some((module) => module.id === entry.id)), [catalogEntries, modules]);
  const [crash, dismissCrash] = useLastCrash();
  const [openedInWindow, setOpenedInWindow] = useState<ReadonlySet<string>>(new Set());
  const [poppedOut, setPoppedOut] = useState<ReadonlySet<string>>(new Set());
  const restoredTab = useRef(false);
  const theme = useThemeAttribute(config.theme);
  const [scrollTarget, setScrollTarget] = useState<ScrollTarget | null>(null);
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
    bodyShown: dockNav.tab !== null || dialog !== null || menu !== null,
    pinned,
  });
  const docked = panel.mode === "right-edge";
  const desktop = CURRENT_PLATFORM === "desktop";
  // Docked, the body shows the rail's open tab, or nothing.
  const activeTab = docked ? dockNav.tab : activeTabOf(selected, tabs);
  const unseen = useMemo(() => {
    const seen = new Set(layout.seenModules ?? []);
    return new Set(modules.filter((m) => !m.multiInstance && isEnabled(layout, m.id) && !seen.has(m.id)).map((m) => tabOfWidget(layout, m)));
  }, [modules, layout]);

  // The popover's page follows the back end's re-checks and reminders, and
  // checks again when it comes into view with a stale result.
  useEffect(() => (desktop ? startUpdateListeners() : undefined), [desktop]);
  useEffect(() => {
    if (desktop && visible) checkIfStale();
  }, [desktop, visible]);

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

  const items = useTabItems(activeTab, layout, modules);
  const disabledHere = activeTab !== null ? widgetsOfTab(layout, modules, activeTab).filter((m) => !isEnabled(layout, m.id)) : [];
  useSeenWidgets({ storesReady, visible, suspended, activeTab, items, layout });

  // The single-instance widgets of the tab that collapse (those not in a window).
  const collapseEnabled = config.widgetCollapseDisabled !== true;
  const collapsible = collapseEnabled
    ? items.filter((item) => item.instance === undefined && !openedInWindow.has(item.module.id)).map((item) => item.module.id)
    : [];
  const collapsedNow = new Set(layout.collapsedWidgets ?? []);
  const allCollapsed = collapsible.length > 0 && collapsible.every((id) => collapsedNow.has(id));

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
    const context = { ...latest.current.sets, section };
    void detachCode().then((unit) => unit.detachWidget(module as WidgetModule, context));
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
    scrollTo: (id) => setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 })),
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

  // The tour holds the window pinned; the user's own flag comes back after it.
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;
  useEffect(() => {
    void setPinned(holdPinned || pinnedRef.current).catch(ignore);
  }, [holdPinned]);

  useCountOpenings(visible, holdPinned);
  // Each time the panel shows, the plugins' auto-update runs when it is due.
  useEffect(() => {
    if (visible)
      void import("../catalog/auto-update").then(
        (updates) => updates.maybeAutoUpdate(),
        () => undefined,
      );
  }, [visible]);

  const togglePin = () => {
    const next = !pinned;
    setPinnedFlag(next);
    void setPinned(next).catch(ignore);
  };

  const openPalette = (mode: PaletteMode, query = "") => setPalette({ mode, query });
  // Docked on the desktop the settings get a window of their own; otherwise the sheet.
  const openSettingsHere = (openAt?: OpenAt) => {
    setPalette(null);
    if (docked && desktop) openSettings(t, theme);
    else setSettingsSheet(openAt ? { openAt } : {});
  };
  // Docked on the desktop the catalog gets its window; otherwise the popover's section.
  const catalogFocus = useRef(0);
  const showCatalog = (tab: string | null, id?: string) => {
    setSettingsSheet(null);
    setPalette(null);
    if (docked && desktop) return openCatalog(t, theme, tab, id);
    setPendingTab(tab);
    overlays.setCatalogSheet(id === undefined ? {} : { focus: { id, count: ++catalogFocus.current } });
  };
  const openCatalogHere = (id?: string) => showCatalog(null, id);
  const openNotifCenter = () => {
    setSettingsSheet(null);
    setPalette(null);
    overlays.setNotifCenter(true);
  };
  const openShortcuts = (widgetId: string | null = null) => {
    setPalette(null);
    const id = widgetId ?? document.activeElement?.closest<HTMLElement>("section[data-widget-id]")?.dataset.widgetId;
    overlays.setShortcuts({ widget: id === undefined ? undefined : registry.find(id) });
  };

  useWindowKeys({
    onboarding: false,
    menuOpen: menu !== null,
    paletteOpen: palette !== null,
    shortcutsOpen: overlays.shortcuts !== null,
    dialogOpen: dialog !== null || overlays.about || overlays.settingsSheet !== null || overlays.catalogSheet !== null || overlays.notifCenter,
    configOpen: dialog?.kind === "config" || overlays.settingsSheet !== null,
    closeMenu: overlays.closeMenu,
    closePalette: () => setPalette(null),
    closeShortcuts: () => overlays.setShortcuts(null),
    // The notification centre comes before the sheets and dialogs.
    closeDialog: () => (overlays.notifCenter ? overlays.setNotifCenter(false) : overlays.closeDialog()),
    hide,
    togglePalette: () => setPalette((open) => (open ? null : { mode: "jump", query: "" })),
    openSettings: () => openSettingsHere(),
    openShortcuts,
    undoable: (id) => registry.find(id)?.undoable !== false,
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
      if (module?.window) {
        const sets = latest.current.sets;
        void detachCode().then((unit) => unit.openInOwnWindow(module, sets));
      }
    },
    gotoWidget,
    switchTab: setSelected,
    openSettings: () => openSettingsHere(),
    openLaunch: () => openPalette("launch"),
    openCatalog: openCatalogHere,
    openNotifCenter,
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
      { search: () => openPalette("launch"), launch: launchWidget },
    );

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
    collapsible,
    allCollapsed,
    toggleCollapseAll: () =>
      void layoutStore().mutate((value) => ({ ...value, collapsedWidgets: addOrRemoveMany(value.collapsedWidgets, collapsible, !allCollapsed) })),
    // Read when the menu opens: the history's store loads after the first frame.
    unseenNotifications: (notificationHistoryStore().get().records ?? []).filter((record) => !record.read).length,
    launchSubmenu: launchMenu().submenu ?? [],
    openSettings: openSettingsHere,
    openCatalog: () => openCatalogHere(),
    newTab: () => setDialog({ kind: "newTab" }),
    openShortcuts: () => openShortcuts(),
    openNotifications: openNotifCenter,
    openAbout: () => overlays.setAbout(true),
    openSupport: () => void openLink(supportPage(locale)).catch(ignore),
    enterDocked: () => panel.setMode("right-edge"),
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
        openCatalogFor: (tab) => showCatalog(tab),
        openCatalog: openCatalogHere,
        scrollTo: (id) => setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 })),
        launch: launchWidget,
        show: gotoWidget,
      },
      shown,
      item,
      how,
    );
  };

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

  const searchAction: RailAction = { key: "search", icon: Search, label: t("command.title"), onClick: () => openPalette("jump") };
  const pinAction: RailAction = { key: "pin", icon: Pin, label: t("app.pin.aria"), pressed: pinned, onClick: togglePin };
  const moreAction: RailAction = {
    key: "more",
    icon: MoreHorizontal,
    label: t("app.overflow.title"),
    onClick: (event) => {
      const box = event.currentTarget.getBoundingClientRect();
      void appMenuEntries().then((entries) => openMenu(docked ? box.right : box.left, docked ? box.top : box.bottom, entries));
    },
  };
  const catalogAction: RailAction = { key: "catalog", icon: Store, label: t("app.openCatalog"), onClick: () => showCatalog(null) };
  const settingsAction: RailAction = { key: "settings", icon: Settings, label: t("app.settings"), onClick: () => openSettings(t, theme) };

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
      {...(compact ? { labels: true } : { onOpenCatalog: () => showCatalog(null) })}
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
          collapseEnabled={collapseEnabled}
          sets={sets}
          visible={visible && !suspended}
          closedAt={overlays.closedAt}
          openDialog={setDialog}
          launchMenu={launchMenu}
          openCatalog={(tab) => showCatalog(tab ?? null)}
          addWidget={(tab) => setPalette({ mode: "add", query: "", targetTab: tab })}
          selectTab={setSelected}
        />
      )}
    </main>
  );
  const Rails = panel.rails;
  const statusBar = (
    <StatusBar modules={statusModules} schedule={schedule} version={version} onSwitchProfile={switchProfile} onOpenNotifications={openNotifCenter} />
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
        <div className="dock-layout">
          <div className="dock-body">{dockNav.tab !== null && mainBody}</div>
          <Rails.DockedRail
            mode={panel.mode}
            available={panel.available}
            onCycle={panel.cycle}
            spaces={spaces}
            nav={dockNav}
            collapsed={panel.collapsed}
            layout={layout}
            unseen={unseen}
            onSpaceMenu={spaceMenu}
            onToggleCollapsed={() => panel.setCollapsed(!panel.collapsed)}
            topActions={[searchAction, pinAction, settingsAction, moreAction]}
            catalog={catalogAction}
            dock={{ modules, revealHidden, sets, launchWidget, gotoWidget, setNav: setDockNav, setSelected, openMenu, launchMenu }}
          />
        </div>
      ) : panel.mode === "compact-rail" && Rails ? (
        <div className="compact-layout" onMouseDown={(event) => (event.target as Element).closest(".compact-rail, .compact-head") && dragWindow(event)}>
          <Rails.CompactRail
            mode={panel.mode}
            available={panel.available}
            onCycle={panel.cycle}
            spaces={spaces}
            space={space}
            unseen={unseen}
            onSelectSpace={selectSpace}
            onSpaceMenu={spaceMenu}
            actions={[searchAction, pinAction, catalogAction, moreAction]}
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
          <PanelHead
            mode={panel.mode}
            available={panel.available}
            onCycle={panel.cycle}
            spaces={spaces}
            space={space}
            unseen={unseen}
            onSelectSpace={selectSpace}
            onMenu={openMenu}
            searchButton={config.searchBar !== true}
            onSearch={() => openPalette("jump")}
            pinned={pinned}
            onTogglePin={togglePin}
            onMore={moreAction.onClick}
            onDrag={dragWindow}
            onAppMenu={openAppMenu}
          />
          {tabBar(false)}
          {config.searchBar === true && <SearchBar onOpen={(query) => openPalette("jump", query)} />}
          {mainBody}
        </>
      )}
      {desktop && <UpdateBanner />}
      <RuntimeErrorBanner />
      <ToastHost />
      {desktop && (
        <Suspense fallback={null}>
          <IcsImport />
        </Suspense>
      )}
      <StoreSetAsideNotice />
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
        paletteSources={
          palette === null
            ? null
            : {
                modules,
                layout,
                t,
                displayName: (m) => moduleName(m, t),
                runVerb: (verb, module) => setDialog({ kind: VERB_DIALOG[verb], module }),
                targetTab: palette.targetTab,
                floatsPossible: desktop && !isPrivateSession(),
                catalog: paletteCatalogEntries,
              }
        }
        recentWidgets={Array.isArray(device.recentWidgets) ? device.recentWidgets : []}
        paletteTargetLabel={palette?.targetTab === undefined ? undefined : tabLabel(t, palette.targetTab)}
        onChoose={choose}
        onBrowseCatalog={(tab) => showCatalog(tab)}
        onGoToWidget={gotoWidget}
        onTabCreated={(name) => setSelected(name)}
        crash={crash}
        dismissCrash={dismissCrash}
      />
      <FeedAddHost layout={layout} activeTab={activeTab} space={space} onDone={(tab) => setSelected(tab)} />
    </div>
  );
}
