import { LayoutGrid, MoreHorizontal, Pin, Plus, Search, Settings, Store, Trash2 } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { quitApp } from "../commands/shell";
import { markPopoverMoved, parkPopover, setPinned } from "../commands/windows";
import { currentWindow, listen } from "../host";
import { moduleName, useI18n } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { safeUnlisten } from "../log/safe-unlisten";
import { PROFILE_CHANGED, setPreSwitchHook, switchProfile } from "../profiles";
import { CURRENT_PLATFORM } from "../lib/platform";
import { appConfigStore, deviceStore } from "../records";
import { configAccent, configTheme } from "../records/app-config";
import { isPrivateSession, reloadAllStores } from "../store";
import { EmptyState } from "../ui";
import { afterFirstFrame, firstFramePainted } from "../lib/first-frame";
import { registry, useRegistry } from "../widgets";
import { lazyPart, lazyService } from "../widgets/lazy-service";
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
import { useInterfaceZoom, usePanelSurface } from "./appearance";
import { versionAnswered, versionOnce } from "./clipboard";
import { ContextMenu } from "./LazyContextMenu";
import { FirstStartGate, useHostEvent } from "./first-start";
import { firstrunStore } from "./onboarding/stores";
import { SupportHeart, useCountOpenings } from "./tour/Helps";
import { RuntimeErrorBanner } from "./CrashViews";
import { useDeepLinkNotices } from "./popover/deeplink-notices";
import type { WindowSets } from "./detach";
import type { ItemContext, PaletteItem, PaletteMode, Verb } from "./palette/model";
import type { AppMenuContext } from "./popover/app-menu";
import { hideEntry, tabLabel } from "./popover/hiding";
import { useMenuOpener } from "./popover/rail-menus";
import { useModuleServices } from "./popover/module-services";
import { usePinOutRestore } from "./popover/pin-out-restore";
import { useLastCrash } from "./popover/last-crash";
import { useShellEvents } from "./popover/shell-events";
import { SearchBar } from "./popover/SearchBar";
import { SpaceSwitcher } from "./popover/SpaceSwitcher";
import { BarRows, StatusBar } from "./popover/StatusBar";
import { TabBar } from "./popover/TabBar";
import { useTrayPushes } from "./popover/tray-pushes";
import { useWindowKeys } from "./popover/window-keys";
import { usePanelMode } from "./popover/panel-mode";
import { Logo } from "./popover/Logo";
import type { RailAction } from "./popover/Rails";
import { DOCK_CLOSED, dragBlocker, type DockNav } from "./panel-layout";
import { enabledWidgetIds, isLaunchable, markSeenToday, trayLaunchItems } from "./rules";
import { useScheduleHealth } from "./schedule";
import { useScrollFollow, type ScrollTarget } from "./scroll-follow";
import { layoutStore } from "./stores";
import { openCatalog, openSettings } from "./secondary-windows";
import type { OpenAt } from "./settings/SettingsView";
import { useThemeAttribute } from "./theme";
import { StoreSetAsideNotice } from "./set-aside-notice";
import { ToastHost, withdrawToast } from "./toast";
import { useSuspension } from "./visibility";
import { removedToastKey, WidgetStack, type StackDialog, type StackItem } from "./WidgetStack";

// The application menu's code arrives with the first menu or palette that shows it.
const appMenuCode = () => import("./popover/app-menu");

// Opened on demand, so each is a chunk of its own.
type Dialogs = typeof import("./dialogs");
const dialogPart = <K extends keyof Dialogs>(name: K) => lazy(() => import("./dialogs").then((unit) => ({ default: unit[name] })));
const ConfigDialog = dialogPart("ConfigDialog");
const InfoDialog = dialogPart("InfoDialog");
const MoveDialog = dialogPart("MoveDialog");
const ImportDialog = dialogPart("ImportDialog");
const NewTabDialog = dialogPart("NewTabDialog");
const FloatForm = dialogPart("FloatForm");
// The hint points at what the panel has drawn, so it comes after the first frame.
const CoachHint = lazyPart(() => import("./tour/CoachHint").then((unit) => unit.CoachHint));
const CrashNotice = lazy(() => import("./CrashCard").then((unit) => ({ default: unit.CrashNotice })));
const AboutDialog = lazy(() => import("./about/About").then((unit) => ({ default: unit.AboutDialog })));
const ShortcutsSheet = lazy(() => import("./popover/ShortcutsSheet").then((unit) => ({ default: unit.ShortcutsSheet })));
// The palette lists the application menu's actions, so both come in its chunk.
type PaletteProps = Omit<import("./palette/ListedPalette").ListedPaletteProps, "items"> & { items: Omit<ItemContext, "actions">; menu: AppMenuContext };
const ListedPalette = lazy(() =>
  Promise.all([import("./palette/ListedPalette"), appMenuCode()]).then(([palette, appMenu]) => ({
    default: ({ items, menu, ...props }: PaletteProps) => (
      <palette.ListedPalette {...props} items={{ ...items, actions: appMenu.paletteActions(appMenu.appMenuItems(menu)) }} />
    ),
  })),
);
const SettingsSheet = lazy(() => import("./settings/Settings").then((unit) => ({ default: unit.Settings })));

const log = moduleLogger("popover");
const dragLog = moduleLogger("drag");
const ignore = () => undefined;
const SAVE_TAB_MS = 800;
const SEEN_AFTER_MS = 2000;

type Dialog = StackDialog | { kind: "newTab" } | { kind: "float"; module: WidgetModule };
type Menu = { x: number; y: number; entries: MenuEntry[] };
type Palette = { mode: PaletteMode; query: string; targetTab?: string };

const VERB_DIALOG: Record<Verb, "config" | "info" | "move"> = { configure: "config", info: "info", move: "move" };

function withMember(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  return on ? new Set([...set, id]) : new Set([...set].filter((v) => v !== id));
}

// Widget windows and pop-outs: their code loads with the first use.
const detachCode = () => import("./detach");

// What changes user tabs and their instances loads with its first use.
const tabActions = () => import("./user-tab-actions");

// The usage counts and the telemetry load after the first frame.
const usageCode = () => firstFramePainted().then(() => import("../usage"));

// The timer widget's code loads with the first link that needs it.
const timerService = () => import("../widgets/timer/service").then((module) => module.timerLinks);
const lazyTimerLinks = {
  busy: () => timerService().then((links) => links.busy()),
  start: (ms: number, label: string) => timerService().then((links) => links.start(ms, label)),
  cancel: () => timerService().then((links) => links.cancel()),
};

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
  // The settings sheet, with the place it opens at.
  const [settingsSheet, setSettingsSheet] = useState<{ openAt?: OpenAt } | null>(null);
  const [version, setVersion] = useState<string | null>(versionAnswered);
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
    setPalette(null);
    setShortcuts(null);
    setSettingsSheet(null);
  });
  usePanelSurface(config);
  useInterfaceZoom(config);

  const closeMenu = useCallback(() => setMenu(null), []);
  const closeDialog = useCallback(() => {
    setSettingsSheet(null);
    setDialog(null);
    setAbout(false);
  }, []);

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
    if (isBuiltinTab(activeTab) && shownIds !== "")
      void usageCode()
        .then((usage) => usage.countWidgetOpens(shownIds.split(",")))
        .catch(ignore);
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

  // A shown tab's widgets count as seen.
  useEffect(() => {
    if (!storesReady || items.length === 0) return;
    const seen = layout.seenModules ?? [];
    const fresh = items.map((item) => item.module.id).filter((id) => !seen.includes(id));
    if (fresh.length > 0) void layoutStore().mutate((value) => ({ ...value, seenModules: addOrRemoveMany(value.seenModules, fresh, true) }));
  }, [items, layout.seenModules, storesReady]);

  const gotoLatest = useRef(gotoWidget);
  gotoLatest.current = gotoWidget;
  // The links' code is a chunk of its own, fetched after the first frame (its
  // listener would wait for that frame in any case).
  useEffect(
    () =>
      lazyService(
        () =>
          Promise.all([import("./deeplinks"), import("./keepawake")]).then(
            ([unit, keepAwake]) =>
              () =>
                unit.receiveDeepLinks({
                  reveal: async (id) => {
                    if (!registry.find(id)) throw new Error(`no hay ningún widget ${id}`);
                    gotoLatest.current(id);
                  },
                  services: { keepAwake: keepAwake.keepAwakeClient(), timer: lazyTimerLinks },
                }),
          ),
        (error) => log.warn(`deep-link: ${describeError(error)}`),
      )(),
    [],
  );
  useEffect(() => afterFirstFrame(() => void import("./keepawake").then((unit) => unit.keepAwakeClient().restore())), []);
  useHostEvent("open-about", () => setAbout(true));
  useDeepLinkNotices(() => openCatalog(latest.current.sets.t, latest.current.sets.theme));
  useEffect(() => {
    void usageCode()
      .then((usage) =>
        usage.startPopoverUsage({
          widgetsEnabled: () =>
            layoutStore()
              .load()
              .then((value) => enabledWidgetIds(registry.getAvailable(), value)),
        }),
      )
      .catch((error: unknown) => log.warn(`usage: ${describeError(error)}`));
  }, []);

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
  // Docked on the desktop the settings get a window of their own; otherwise the sheet.
  const openSettingsHere = (openAt?: OpenAt) => {
    setPalette(null);
    if (docked && CURRENT_PLATFORM === "desktop") openSettings(t, theme);
    else setSettingsSheet(openAt ? { openAt } : {});
  };
  const openCatalogHere = (id?: string) => {
    setSettingsSheet(null);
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
    dialogOpen: dialog !== null || about || settingsSheet !== null,
    configOpen: dialog?.kind === "config" || settingsSheet !== null,
    closeMenu,
    closePalette: () => setPalette(null),
    closeShortcuts: () => setShortcuts(null),
    closeDialog,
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
    // The first-start gate answers these itself; the sheet makes way.
    startTour: () => setSettingsSheet(null),
    reopenOnboarding: () => setSettingsSheet(null),
    enterDocked: () => panel.setMode("right-edge"),
    // FIXME: openNotifCenter plugs in here once the notification centre exists; until then the event is logged.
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
    setSettingsSheet(null);
    if (docked && tabSpace) setDockNav({ space: tabSpace as SpaceName, tab, listing: null });
    setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 }));
  }

  // FIXME: menus go to a window of their own once the docked rail shows alone (no docked tab open).
  const openMenu = useMenuOpener({ inRailWindow: false, theme, openInPage: (x, y, entries) => setMenu({ x, y, entries }) });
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

  const setHidden = (field: "hiddenTabs" | "hiddenSpaces", name: string) =>
    void layoutStore().mutate((value) => ({ ...value, [field]: setIfFlag(value[field], name, false) }));
  const menuContext: AppMenuContext = {
    t,
    tn,
    desktop: CURRENT_PLATFORM === "desktop",
    docked,
    dockingAllowed: config.rightEdgeDisabled !== true,
    compact: panel.mode === "compact-rail",
    theme: configTheme(config),
    accent: configAccent(config),
    hiddenSpaces: layout.hiddenSpaces ?? [],
    hiddenTabs: (layout.hiddenTabs ?? []).map((name) => ({ key: name, label: tabLabel(t, name) })),
    revealHidden,
    collapsibleCount: 0,
    allCollapsed: false,
    unseenNotifications: 0,
    launchSubmenu: launchMenu().submenu ?? [],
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
    openAppearance: () => openSettingsHere({ pane: "prefs", setting: "appearance" }),
    unhideSpace: (name) => setHidden("hiddenSpaces", name),
    unhideTab: (name) => setHidden("hiddenTabs", name),
    toggleRevealHidden: () => setRevealHidden((v) => !v),
    openCatalog: () => openCatalogHere(),
    newTab: () => setDialog({ kind: "newTab" }),
    openSettings: () => openSettingsHere(),
    openShortcuts: () => openShortcuts(),
    startTour: () => window.dispatchEvent(new Event("trovane:start-tour")),
    openAbout: () => setAbout(true),
    enterDocked: () => panel.setMode("right-edge"),
    toggleCompact: () => panel.setMode(panel.mode === "compact-rail" ? "normal" : "compact-rail"),
    quit: () => void quitApp().catch(ignore),
  };
  const appMenuEntries = () => appMenuCode().then((unit) => unit.menuEntries(unit.appMenuItems(menuContext)));
  const openAppMenu = (x: number, y: number) => void appMenuEntries().then((entries) => openMenu(x, y, entries));

  // What the palette lists; it builds its lists from these when it opens.
  const paletteSources: Omit<ItemContext, "actions"> | null =
    palette === null
      ? null
      : {
          modules,
          layout,
          t,
          displayName: (m) => moduleName(m, t),
          runVerb: (verb, module) => setDialog({ kind: VERB_DIALOG[verb], module }),
          targetTab: palette.targetTab,
          floatsPossible: CURRENT_PLATFORM === "desktop" && !isPrivateSession(),
          // FIXME: catalog items join the palette once the catalog client exists.
          catalog: [],
        };

  // Add mode: a float opens its creation form, a catalog item the catalog
  // for this tab; anything else comes into the tab and is scrolled to.
  const pickForTab = (item: PaletteItem, tab: string) => {
    if (item.float) {
      const module = item.floatModuleId === undefined ? undefined : registry.find(item.floatModuleId);
      if (module?.float?.CreateForm) setDialog({ kind: "float", module });
      return;
    }
    if (item.kind === "catalog") return openCatalog(t, theme, tab);
    const module = registry.find(item.id);
    if (!module) return;
    void tabActions().then(async (unit) => {
      const id = unit.addedSectionId(module, await unit.addWidgetToTab(module, tab, moduleName(module, t)));
      if (id !== null) setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 }));
    });
  };

  const choosePaletteItem = (item: PaletteItem, how: "launch" | "pick") => {
    const target = palette?.mode === "add" ? palette.targetTab : undefined;
    setPalette(null);
    if (target !== undefined) return pickForTab(item, target);
    if (how === "launch") return launchWidget(item.id);
    if (item.run) return item.run();
    if (item.kind === "catalog") return openCatalogHere(item.id);
    gotoWidget(item.id);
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

  const pinAction: RailAction = { key: "pin", icon: Pin, label: t("app.pin.aria"), pressed: pinned, onClick: togglePin };
  const moreAction: RailAction = {
    key: "more",
    icon: MoreHorizontal,
    label: t("app.overflow.title"),
    onClick: (event) => {
      const box = event.currentTarget.getBoundingClientRect();
      void appMenuEntries().then((entries) => setMenu({ x: docked ? box.right : box.left, y: docked ? box.top : box.bottom, entries }));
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

  const body = () => {
    if (!storesReady || suspended || switching) return null;
    const userTab = activeTab !== null && !isBuiltinTab(activeTab);
    if (items.length === 0 && !userTab) {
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
        {userTab && items.length === 0 && (
          <EmptyState icon={LayoutGrid} title={t("app.emptyUserTab")} cta={{ label: t("app.openCatalog"), onClick: () => openCatalog(t, theme, activeTab) }} />
        )}
        {userTab && items.length > 1 && (
          <div className="user-tab-bar">
            <strong>{activeTab}</strong>
            <button
              type="button"
              className="icon-button"
              title={t("app.deleteTabTitle")}
              aria-label={t("app.deleteTabAria", { tab: activeTab })}
              data-delete-tab
              onClick={() => void tabActions().then((unit) => unit.deleteUserTab(activeTab, setSelected))}
            >
              <Trash2 size={14} />
            </button>
          </div>
        )}
        {items.length > 0 && (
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
        )}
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
        {userTab && (
          <button type="button" className="button add-widget" data-add-widget onClick={() => setPalette({ mode: "add", query: "", targetTab: activeTab })}>
            <Plus size={14} aria-hidden="true" />
            {t("app.addWidget")}
          </button>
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
      onDeleteTab={(name) => void tabActions().then((unit) => unit.deleteUserTab(name, setSelected))}
      heart={<SupportHeart blocked={holdPinned || dialog !== null || about} openMenu={openMenu} />}
    />
  );
  const mainBody = (
    <main ref={bodyRef} className="popover-body">
      {body()}
    </main>
  );
  const Rails = panel.rails;
  const statusBar = <StatusBar modules={statusModules} schedule={schedule} version={version} onSwitchProfile={switchProfile} />;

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
            topActions={[pinAction, settingsAction, moreAction]}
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
          <header
            className="popover-head"
            onMouseDown={dragWindow}
            onContextMenu={(event) => {
              if (event.defaultPrevented || event.shiftKey) return;
              event.preventDefault();
              openAppMenu(event.clientX, event.clientY);
            }}
          >
            <Logo mode={panel.mode} available={panel.available} onCycle={panel.cycle} />
            <SpaceSwitcher spaces={spaces} space={space} unseen={unseen} onSelect={selectSpace} onMenu={openMenu} />
            <span className="head-actions">
              {config.searchBar !== true && (
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("command.title")}
                  title={t("command.title")}
                  data-search
                  data-tour-id="search"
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
              <button type="button" className="icon-button" aria-label={t("app.overflow.title")} data-overflow onClick={moreAction.onClick}>
                <MoreHorizontal size={15} />
              </button>
            </span>
          </header>
          {tabBar(false)}
          {config.searchBar === true && <SearchBar onOpen={(query) => openPalette("jump", query)} />}
          {mainBody}
        </>
      )}
      <RuntimeErrorBanner />
      <ToastHost />
      <StoreSetAsideNotice />
      <BarRows modules={barRowModules} />
      {panel.mode !== "compact-rail" && statusBar}
      <Suspense fallback={null}>
        {dialog?.kind === "config" && <ConfigDialog module={dialog.module} onClose={closeDialog} />}
        {dialog?.kind === "info" && <InfoDialog module={dialog.module} layout={layout} onClose={closeDialog} />}
        {dialog?.kind === "move" && <MoveDialog module={dialog.module} layout={layout} onClose={closeDialog} />}
        {dialog?.kind === "import" && <ImportDialog module={dialog.module} request={dialog.request} onClose={closeDialog} />}
        {dialog?.kind === "float" && dialog.module.float?.CreateForm && (
          <FloatForm module={dialog.module} title={t(dialog.module.float.nameKey)} onClose={closeDialog} />
        )}
        {dialog?.kind === "newTab" && <NewTabDialog space={space} layout={layout} onCreated={(name) => setSelected(name)} onClose={closeDialog} />}
      </Suspense>
      <Suspense fallback={null}>
        <CoachHint blocked={holdPinned || dialog !== null || menu !== null || about || palette !== null || settingsSheet !== null} />
      </Suspense>
      <Suspense fallback={null}>{about && <AboutDialog onClose={() => setAbout(false)} />}</Suspense>
      <Suspense fallback={null}>
        {palette && paletteSources && (
          <ListedPalette
            mode={palette.mode}
            initialQuery={palette.query}
            items={paletteSources}
            menu={menuContext}
            recent={Array.isArray(device.recentWidgets) ? device.recentWidgets : []}
            targetLabel={palette.targetTab === undefined ? undefined : tabLabel(t, palette.targetTab)}
            onChoose={choosePaletteItem}
            onClose={() => setPalette(null)}
            {...(palette.mode === "add" && palette.targetTab !== undefined
              ? {
                  onBrowseCatalog: () => {
                    setPalette(null);
                    openCatalog(t, theme, palette.targetTab ?? null);
                  },
                }
              : {})}
          />
        )}
      </Suspense>
      <Suspense fallback={null}>{settingsSheet && <SettingsSheet openAt={settingsSheet.openAt} onClose={() => setSettingsSheet(null)} />}</Suspense>
      <Suspense fallback={null}>{shortcuts && <ShortcutsSheet config={config} widget={shortcuts.widget} onClose={() => setShortcuts(null)} />}</Suspense>
      <Suspense fallback={null}>{menu && <ContextMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={closeMenu} />}</Suspense>
      <Suspense fallback={null}>{crash && <CrashNotice report={crash} onDismiss={dismissCrash} />}</Suspense>
    </div>
  );
}
