import { LayoutGrid, MoreHorizontal, Pin, Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { quitApp } from "../commands/shell";
import { parkPopover, setPinned } from "../commands/windows";
import { currentWindow } from "../host";
import { moduleName, useI18n } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { CURRENT_PLATFORM } from "../lib/platform";
import { appConfigStore, deviceStore } from "../records";
import { configAccent, configTheme } from "../records/app-config";
import { isPrivateSession, reloadAllStores } from "../store";
import { EmptyState } from "../ui";
import { countWidgetOpens, startPopoverUsage } from "../usage";
import { registry, useRegistry } from "../widgets";
import {
  activeSpaceOf,
  activeTabOf,
  addOrRemoveMany,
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
import { useInterfaceZoom, usePanelSurface } from "./appearance";
import { versionOnce } from "./clipboard";
import { ContextMenu } from "./ContextMenu";
import { AboutDialog } from "./about/About";
import { FirstStartGate, useHostEvent } from "./first-start";
import { firstrunStore } from "./onboarding/Onboarding";
import { CoachHint, SupportHeart, useCountOpenings } from "./tour/Helps";
import { CrashNotice, RuntimeErrorBanner } from "./CrashViews";
import { receiveDeepLinks } from "./deeplinks";
import { useDeepLinkNotices } from "./popover/deeplink-notices";
import { detachWidget, openInOwnWindow, type WindowSets } from "./detach";
import { ConfigDialog, InfoDialog, MoveDialog, NewTabDialog } from "./dialogs";
import { CommandPalette } from "./palette/CommandPalette";
import { paletteItems, type PaletteItem, type PaletteMode, type Verb } from "./palette/model";
import { appMenuItems, launchSubmenu, menuEntries, paletteActions, type AppMenuContext } from "./popover/app-menu";
import { tabLabel } from "./popover/hiding";
import { useMenuOpener } from "./popover/rail-menus";
import { ShortcutsSheet } from "./popover/ShortcutsSheet";
import { useModuleServices } from "./popover/module-services";
import { usePinOutRestore } from "./popover/pin-out-restore";
import { useLastCrash } from "./popover/last-crash";
import { useShellEvents } from "./popover/shell-events";
import { SpaceSwitcher } from "./popover/SpaceSwitcher";
import { BarRows, StatusBar } from "./popover/StatusBar";
import { TabBar } from "./popover/TabBar";
import { useTrayPushes } from "./popover/tray-pushes";
import { useWindowKeys } from "./popover/window-keys";
import { enabledWidgetIds, isLaunchable, markSeenToday, trayLaunchItems } from "./rules";
import { useScheduleHealth } from "./schedule";
import { useScrollFollow, type ScrollTarget } from "./scroll-follow";
import { layoutStore } from "./stores";
import { openCatalog, openSettings } from "./secondary-windows";
import { useThemeAttribute } from "./theme";
import { StoreSetAsideNotice } from "./set-aside-notice";
import { ToastHost } from "./toast";
import { useSuspension } from "./visibility";
import { WidgetStack, type StackDialog, type StackItem } from "./WidgetStack";

const log = moduleLogger("popover");
const ignore = () => undefined;
const SAVE_TAB_MS = 800;
const SEEN_AFTER_MS = 2000;

type Dialog = StackDialog | { kind: "newTab" };
type Menu = { x: number; y: number; entries: MenuEntry[] };
type Palette = { mode: PaletteMode; query: string; targetTab?: string };

const VERB_DIALOG: Record<Verb, StackDialog["kind"]> = { configure: "config", info: "info", move: "move" };

function withMember(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  return on ? new Set([...set, id]) : new Set([...set].filter((v) => v !== id));
}

export function PopoverShell() {
  return <FirstStartGate panel={(holdPinned) => <PopoverPanel holdPinned={holdPinned} />} />;
}

function PopoverPanel({ holdPinned }: { holdPinned: boolean }) {
  const { t, tn } = useI18n();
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
  const [about, setAbout] = useState(false);
  const [crash, dismissCrash] = useLastCrash();
  const [palette, setPalette] = useState<Palette | null>(null);
  const [shortcuts, setShortcuts] = useState<{ widget?: WidgetModule } | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [openedInWindow, setOpenedInWindow] = useState<ReadonlySet<string>>(new Set());
  const [poppedOut, setPoppedOut] = useState<ReadonlySet<string>>(new Set());
  const restoredTab = useRef(false);
  const theme = useThemeAttribute(config.theme);
  const [scrollTarget, setScrollTarget] = useState<ScrollTarget | null>(null);
  const bodyRef = useRef<HTMLElement>(null);
  const schedule = useScheduleHealth();
  const { visible, suspended, following } = useSuspension(pinned, () => {
    setDialog(null);
    setMenu(null);
    setPalette(null);
    setShortcuts(null);
  });
  usePanelSurface(config);
  useInterfaceZoom(config);

  const closeMenu = useCallback(() => setMenu(null), []);
  const closeDialog = useCallback(() => {
    setDialog(null);
    setAbout(false);
  }, []);

  useModuleServices(modules, layout, layoutStore().ready());
  useScrollFollow(scrollTarget, bodyRef, () => setScrollTarget(null));

  const spaces = visibleSpaces(layout, revealHidden);
  const space = activeSpaceOf(device.activeSpace ?? layout.activeSpace, spaces);
  const tabs = visibleTabs(layout, space, modules, revealHidden);
  const activeTab = activeTabOf(selected, tabs);
  const unseen = useMemo(() => {
    const seen = new Set(layout.seenModules ?? []);
    return new Set(modules.filter((m) => !m.multiInstance && isEnabled(layout, m.id) && !seen.has(m.id)).map((m) => tabOfWidget(layout, m)));
  }, [modules, layout]);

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
    if (!isBuiltinTab(activeTab)) {
      return (layout.tabDashboards?.[activeTab] ?? []).flatMap((entry) => {
        const { type, name } = typeof entry === "string" ? { type: "metrics", name: entry } : entry;
        const module = registry.find(type);
        return module ? [{ key: `${type}:${name}`, module, instance: name }] : [];
      });
    }
    return widgetsOfTab(layout, modules, activeTab)
      .filter((m) => isEnabled(layout, m.id))
      .map((module) => ({ key: module.id, module }));
  }, [activeTab, layout, modules]);
  const disabledHere = activeTab !== null && isBuiltinTab(activeTab) ? widgetsOfTab(layout, modules, activeTab).filter((m) => !isEnabled(layout, m.id)) : [];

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

  const gotoLatest = useRef(gotoWidget);
  gotoLatest.current = gotoWidget;
  useEffect(
    () =>
      receiveDeepLinks({
        reveal: async (id) => {
          if (!registry.find(id)) throw new Error(`no hay ningún widget ${id}`);
          gotoLatest.current(id);
        },
      }),
    [],
  );
  useHostEvent("open-about", () => setAbout(true));
  useDeepLinkNotices(() => openCatalog(latest.current.sets.t, latest.current.sets.theme));
  useEffect(
    () =>
      startPopoverUsage({
        widgetsEnabled: () =>
          layoutStore()
            .load()
            .then((value) => enabledWidgetIds(registry.getAvailable(), value)),
      }),
    [],
  );

  useEffect(() => {
    void versionOnce().then((answer) => {
      // The start-up benchmark waits for the page's first answered command.
      document.documentElement.dataset.firstCall = "1";
      setVersion(answer);
    });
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

  // The tour holds the window pinned; the user's own flag comes back after it.
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;
  useEffect(() => {
    void setPinned(holdPinned || pinnedRef.current).catch(ignore);
  }, [holdPinned]);

  useCountOpenings(visible, holdPinned);
  // Opening a widget's configuration retires the configuration hint.
  const configuring = dialog?.kind === "config";
  useEffect(() => {
    if (configuring) void firstrunStore().mutate((current) => (current.coachEverConfigured === true ? current : { ...current, coachEverConfigured: true }));
  }, [configuring]);

  const togglePin = () => {
    const next = !pinned;
    setPinnedFlag(next);
    void setPinned(next).catch(ignore);
  };

  const openPalette = (mode: PaletteMode, query = "") => setPalette({ mode, query });
  const openSettingsHere = () => {
    setPalette(null);
    openSettings(t, theme);
  };
  const openCatalogHere = (id?: string) => {
    // FIXME: the catalog window opens on its front page; focusing one item needs the catalog view.
    void id;
    openCatalog(t, theme);
  };
  const openShortcuts = (widgetId: string | null = null) => {
    setPalette(null);
    const id = widgetId ?? document.activeElement?.closest<HTMLElement>("section[data-widget-id]")?.dataset.widgetId;
    setShortcuts({ widget: id === undefined ? undefined : registry.find(id) });
  };

  useWindowKeys({
    onboarding: false,
    menuOpen: menu !== null,
    paletteOpen: palette !== null,
    shortcutsOpen: shortcuts !== null,
    dialogOpen: dialog !== null || about,
    configOpen: dialog?.kind === "config",
    closeMenu,
    closePalette: () => setPalette(null),
    closeShortcuts: () => setShortcuts(null),
    closeDialog,
    hide,
    togglePalette: () => setPalette((open) => (open ? null : { mode: "jump", query: "" })),
    openSettings: openSettingsHere,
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
      if (module?.window) openInOwnWindow(module, latest.current.sets);
    },
    gotoWidget,
    switchTab: setSelected,
    openSettings: openSettingsHere,
    openLaunch: () => openPalette("launch"),
    openCatalog: openCatalogHere,
    // The first-start gate answers these itself.
    startTour: ignore,
    reopenOnboarding: ignore,
    // FIXME: openNotifCenter and enterDocked plug in here as their views arrive; until then those events are logged.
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
    setPalette(null);
    setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 }));
  }

  // FIXME: menus go to a window of their own once the docked rail exists (only the rail shown, no docked tab open).
  const openMenu = useMenuOpener({ inRailWindow: false, theme, openInPage: (x, y, entries) => setMenu({ x, y, entries }) });

  const statusModules = storesReady ? enabledModules.filter((m) => m.statusItem) : [];
  const barRowModules = storesReady ? enabledModules.filter((m) => m.barRow) : [];

  const recentLaunches = trayLaunchItems(
    device.recentLaunched,
    (id) => registry.find(id),
    layout,
    (m) => moduleName(m, t),
  ).map(([id, name]) => ({ id, name }));
  const launchMenu = launchSubmenu(t, recentLaunches, () => openPalette("launch"), launchWidget);
  const setHidden = (field: "hiddenTabs" | "hiddenSpaces", name: string) =>
    void layoutStore().mutate((value) => ({ ...value, [field]: setIfFlag(value[field], name, false) }));
  const menuContext: AppMenuContext = {
    t,
    tn,
    desktop: CURRENT_PLATFORM === "desktop",
    docked: false,
    dockingAllowed: config.rightEdgeDisabled !== true,
    compact: false,
    theme: configTheme(config),
    accent: configAccent(config),
    hiddenSpaces: layout.hiddenSpaces ?? [],
    hiddenTabs: (layout.hiddenTabs ?? []).map((name) => ({ key: name, label: tabLabel(t, name) })),
    revealHidden,
    collapsibleCount: 0,
    allCollapsed: false,
    unseenNotifications: 0,
    launchSubmenu: launchMenu,
    setTheme: (next) =>
      void appConfigStore().mutate((value) => {
        const { theme: _old, ...rest } = value;
        void _old;
        return next === null ? rest : { ...rest, theme: next };
      }),
    setAccent: (next) =>
      void appConfigStore().mutate((value) => {
        const { accent: _old, ...rest } = value;
        void _old;
        return next === "blue" ? rest : { ...rest, accent: next };
      }),
    // FIXME: opens the settings at the appearance setting once the settings view can be pointed at one.
    openAppearance: openSettingsHere,
    unhideSpace: (name) => setHidden("hiddenSpaces", name),
    unhideTab: (name) => setHidden("hiddenTabs", name),
    toggleRevealHidden: () => setRevealHidden((v) => !v),
    openCatalog: () => openCatalogHere(),
    newTab: () => setDialog({ kind: "newTab" }),
    openSettings: openSettingsHere,
    openShortcuts: () => openShortcuts(),
    startTour: () => window.dispatchEvent(new Event("trovane:start-tour")),
    openAbout: () => setAbout(true),
    quit: () => void quitApp().catch(ignore),
  };
  const appItems = appMenuItems(menuContext);
  const openAppMenu = (x: number, y: number) => openMenu(x, y, menuEntries(appItems));
  const launchEntry: MenuEntry = { key: "launch", label: t("app.launchWidget"), title: t("app.launchWidgetHint"), submenu: launchMenu };

  const paletteLists = useMemo(() => {
    if (palette === null) return null;
    return paletteItems(palette.mode, {
      modules,
      layout,
      t,
      displayName: (m) => moduleName(m, t),
      actions: paletteActions(appItems),
      runVerb: (verb, module) => setDialog({ kind: VERB_DIALOG[verb], module }),
      targetTab: palette.targetTab,
      floatsPossible: CURRENT_PLATFORM === "desktop" && !isPrivateSession(),
      // FIXME: catalog items join the palette once the catalog client exists.
      catalog: [],
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the lists are built when the palette opens or what it lists changes, not on every render's fresh menu closures.
  }, [palette?.mode, palette?.targetTab, modules, layout, t]);

  const choosePaletteItem = (item: PaletteItem, how: "launch" | "pick") => {
    setPalette(null);
    if (how === "launch") return launchWidget(item.id);
    if (item.run) return item.run();
    if (item.kind === "catalog") return openCatalogHere(item.id);
    gotoWidget(item.id);
  };

  const body = () => {
    if (!storesReady || suspended) return null;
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
    return (
      <>
        <WidgetStack
          tab={activeTab ?? QUICK_TAB}
          items={items}
          layout={layout}
          collapseEnabled={config.widgetCollapseDisabled !== true}
          sets={sets}
          openDialog={setDialog}
          visible={visible && !suspended}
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
                onClick={() => void layoutStore().mutate((value) => ({ ...value, disabledModules: setIfFlag(value.disabledModules, module.id, false) }))}
              >
                {moduleName(module, t)}
              </button>
            ))}
          </div>
        )}
      </>
    );
  };

  return (
    <div
      className="popover"
      data-view="popover"
      data-space={space}
      data-tab={activeTab ?? ""}
      data-on-screen={visible ? "shown" : "hidden"}
      data-following={following ? "1" : undefined}
    >
      <header
        className="popover-head"
        onContextMenu={(event) => {
          if (event.defaultPrevented || event.shiftKey) return;
          event.preventDefault();
          openAppMenu(event.clientX, event.clientY);
        }}
      >
        <span className="logo" aria-label={t("app.appName")}>
          ◆
        </span>
        <SpaceSwitcher spaces={spaces} space={space} unseen={unseen} onSelect={selectSpace} onMenu={openMenu} />
        <span className="head-actions">
          {config.searchBar !== true && (
            <button
              type="button"
              className="icon-button"
              aria-label={t("command.title")}
              title={t("command.title")}
              data-search
              onClick={() => openPalette("jump")}
            >
              <Search size={15} />
            </button>
          )}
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
          <button
            type="button"
            className="icon-button"
            aria-label={t("app.overflow.title")}
            data-overflow
            onClick={(event) => {
              const box = event.currentTarget.getBoundingClientRect();
              openAppMenu(box.left, box.bottom + 4);
            }}
          >
            <MoreHorizontal size={15} />
          </button>
        </span>
      </header>
      <TabBar
        tabs={tabs}
        activeTab={activeTab}
        layout={layout}
        unseen={unseen}
        onSelect={setSelected}
        onMenu={(x, y, entries) => openMenu(x, y, [launchEntry, "separator", ...entries])}
        onNewTab={() => setDialog({ kind: "newTab" })}
        onOpenCatalog={() => openCatalog(t, theme)}
        heart={<SupportHeart blocked={holdPinned || dialog !== null || about} openMenu={openMenu} />}
      />
      {config.searchBar === true && <SearchBar onOpen={(query) => openPalette("jump", query)} />}
      <main ref={bodyRef} className="popover-body">
        {body()}
      </main>
      <RuntimeErrorBanner />
      <ToastHost />
      <StoreSetAsideNotice />
      <BarRows modules={barRowModules} />
      <StatusBar modules={statusModules} schedule={schedule} version={version} />
      {dialog?.kind === "config" && <ConfigDialog module={dialog.module} onClose={closeDialog} />}
      {dialog?.kind === "info" && <InfoDialog module={dialog.module} layout={layout} onClose={closeDialog} />}
      {dialog?.kind === "move" && <MoveDialog module={dialog.module} layout={layout} onClose={closeDialog} />}
      {dialog?.kind === "newTab" && <NewTabDialog space={space} layout={layout} onCreated={(name) => setSelected(name)} onClose={closeDialog} />}
      <CoachHint blocked={holdPinned || dialog !== null || menu !== null || about || palette !== null} />
      {about && <AboutDialog onClose={() => setAbout(false)} />}
      {palette && paletteLists && (
        <CommandPalette
          mode={palette.mode}
          initialQuery={palette.query}
          main={paletteLists.main}
          extras={paletteLists.extras}
          recent={Array.isArray(device.recentWidgets) ? device.recentWidgets : []}
          targetLabel={palette.targetTab === undefined ? undefined : tabLabel(t, palette.targetTab)}
          onChoose={choosePaletteItem}
          onClose={() => setPalette(null)}
        />
      )}
      {shortcuts && <ShortcutsSheet config={config} widget={shortcuts.widget} onClose={() => setShortcuts(null)} />}
      {menu && <ContextMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={closeMenu} />}
      {crash && <CrashNotice report={crash} onDismiss={dismissCrash} />}
    </div>
  );
}

// Typing a printable character on the bar opens the palette with it.
function SearchBar({ onOpen }: { onOpen: (query: string) => void }) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className="search-bar"
      data-search-bar
      onClick={() => onOpen("")}
      onKeyDown={(event) => {
        if (event.key.length !== 1 || event.key === " " || event.ctrlKey || event.altKey || event.metaKey) return;
        event.preventDefault();
        onOpen(event.key);
      }}
    >
      <Search size={14} aria-hidden="true" />
      <span>{t("command.placeholder")}</span>
      <kbd>Ctrl+K</kbd>
    </button>
  );
}
