import { AlertTriangle, LayoutGrid, MoreHorizontal, Pin, Plus, Store } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { quitApp, takeLastCrash, type CrashReport } from "../commands/shell";
import { parkPopover, setBarRowHeight, setPinned, setTrayLaunchRecents, setTrayMetric } from "../commands/windows";
import { currentWindow, listen } from "../host";
import { safeUnlisten } from "../log/safe-unlisten";
import { moduleName, useI18n } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { appConfigStore, deviceStore } from "../records";
import { reloadAllStores } from "../store";
import { countWidgetOpens, startPopoverUsage } from "../usage";
import { LazyBoundary } from "../widgets/host";
import { registry, useRegistry } from "../widgets";
import {
  activeSpaceOf,
  activeTabOf,
  isEnabled,
  mostRecentFirst,
  setIfFlag,
  tabOfWidget,
  userTabs,
  visibleSpaces,
  visibleTabs,
  widgetsOfTab,
  addOrRemoveMany,
  type Layout,
} from "../widgets/layout";
import { builtinTab, dashboardIcon, isBuiltinTab, QUICK_TAB, SPACE_ICONS, type SpaceName } from "../widgets/spaces";
import type { MenuEntry, MenuItem, WidgetModule } from "../widgets/types";
import { versionOnce } from "./clipboard";
import { ContextMenu } from "./ContextMenu";
import { CrashNotice, RuntimeErrorBanner } from "./CrashViews";
import { windowCrashed } from "./crashed";
import { ConfigDialog, InfoDialog, MoveDialog, NewTabDialog } from "./dialogs";
import { layoutStore } from "./stores";
import { announce, ToastHost } from "./toast";
import { EmptyState, onTabListKey } from "../ui";
import { WidgetStack, type StackDialog, type StackItem } from "./WidgetStack";
import { useSuspension } from "./visibility";
import { useThemeAttribute } from "./theme";
import { receiveDeepLinks } from "./deeplinks";
import { detachWidget, openInOwnWindow, type WindowSets } from "./detach";
import { isLaunchable, markSeenToday, movedPinOut, pinOutsToRestore, trayLaunchItems, trayMetricOf } from "./rules";
import { useScheduleHealth } from "./schedule";
import { useScrollFollow, type ScrollTarget } from "./scroll-follow";
import { ScrollingTabList } from "./TabBarScroll";

const log = moduleLogger("popover");
const ignore = () => undefined;
const SAVE_TAB_MS = 800;
const SEEN_AFTER_MS = 2000;
const MOVE_SAVE_MS = 600;

type Dialog = StackDialog | { kind: "newTab" };
type Menu = { x: number; y: number; entries: MenuEntry[] };
type Hideable = "tab" | "space";

// The layout list and the text keys of hiding a tab or a space.
const HIDING = {
  tab: {
    field: "hiddenTabs",
    hide: "app.hideTab",
    hideHint: "app.hideTabHint",
    last: "app.hideTabLast",
    unhide: "app.unhideTab",
    unhideHint: "app.unhideTabHint",
    toast: "app.hiddenTabToast",
  },
  space: {
    field: "hiddenSpaces",
    hide: "app.hideSpace",
    hideHint: "app.hideSpaceHint",
    last: "app.hideSpaceLast",
    unhide: "app.unhideSpace",
    unhideHint: "app.unhideSpaceHint",
    toast: "app.hiddenSpaceToast",
  },
} as const;

function withMember(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  return on ? new Set([...set, id]) : new Set([...set].filter((v) => v !== id));
}

function versionLabel(version: string | null): string {
  const parts = (version ?? "")
    .split(/[.+-]/)
    .slice(0, 3)
    .map((part) => (/^\d+$/.test(part) ? part : "0"));
  while (parts.length < 3) parts.push("0");
  return `v${parts.join(".")}`;
}

function useModuleServices(modules: WidgetModule[], layout: Layout, loaded: boolean): void {
  const running = useRef(new Map<string, (() => void) | undefined>());
  useEffect(() => {
    if (!loaded) return;
    const wanted = new Set(modules.filter((m) => m.init && (m.initWhileDisabled || isEnabled(layout, m.id))).map((m) => m.id));
    for (const [id, stop] of running.current) {
      if (wanted.has(id)) continue;
      running.current.delete(id);
      try {
        stop?.();
      } catch (error) {
        log.warn(`servicio ${id}: ${describeError(error)}`);
      }
      // FIXME: dismiss the on-screen alerts the stopped widget still shows.
    }
    for (const module of modules) {
      if (!wanted.has(module.id) || running.current.has(module.id)) continue;
      try {
        const stop = module.init!();
        running.current.set(module.id, typeof stop === "function" ? stop : undefined);
      } catch (error) {
        running.current.set(module.id, undefined);
        log.warn(`servicio ${module.id}: ${describeError(error)}`);
      }
    }
  }, [modules, layout, loaded]);
  useEffect(
    () => () => {
      if (windowCrashed()) return;
      for (const stop of running.current.values()) stop?.();
      running.current.clear();
    },
    [],
  );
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
  const bodyRef = useRef<HTMLElement>(null);
  const schedule = useScheduleHealth();
  const { visible, suspended, following } = useSuspension(pinned, () => {
    setDialog(null);
    setMenu(null);
  });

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
  }, [activeTab, space]);

  // Tray pushes.
  const tray = trayMetricOf(config);
  const configReady = appConfigStore().ready();
  useEffect(() => {
    if (configReady) void setTrayMetric(tray.metric, tray.fahrenheit).catch(ignore);
  }, [configReady, tray.metric, tray.fahrenheit]);
  const launchList = storesReady
    ? JSON.stringify(
        trayLaunchItems(
          device.recentLaunched,
          (id) => registry.find(id),
          layout,
          (m) => moduleName(m, t),
        ),
      )
    : null;
  useEffect(() => {
    if (launchList !== null) void setTrayLaunchRecents((JSON.parse(launchList) as [string, string][]).map(([id, label]) => ({ id, label }))).catch(ignore);
  }, [launchList]);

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

  // Pin-out memory: once per page and profile, bring back the pinned-out
  // widgets, again whenever the set of enabled widgets changes.
  const restored = useRef(new Set<string>());
  const profile = typeof device.activeProfile === "string" ? device.activeProfile : "default";
  const enabledModules = modules.filter((m) => isEnabled(layout, m.id));
  const enabledIds = enabledModules.map((m) => m.id).join(",");
  useEffect(() => {
    if (!storesReady) return;
    for (const module of pinOutsToRestore(device.pinnedOut, modules, layout)) {
      const key = `${profile}:${module.id}`;
      if (restored.current.has(key) || latest.current.sets.poppedOut.has(module.id)) continue;
      restored.current.add(key);
      void detachWidget(module, { ...latest.current.sets, restore: true });
    }
  }, [storesReady, profile, enabledIds]);

  // A shown tab's widgets count as seen.
  useEffect(() => {
    if (!storesReady || items.length === 0) return;
    const seen = layout.seenModules ?? [];
    const fresh = items.map((item) => item.module.id).filter((id) => !seen.includes(id));
    if (fresh.length > 0) void layoutStore().mutate((value) => ({ ...value, seenModules: addOrRemoveMany(value.seenModules, fresh, true) }));
  }, [items, layout.seenModules, storesReady]);

  useEffect(() => receiveDeepLinks(setLastDeepLink), []);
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

  // Window-wide keys.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = event.ctrlKey || event.metaKey;
      if (event.key === "Escape") {
        if (event.defaultPrevented) return;
        if (menu) return setMenu(null);
        if (dialog) return setDialog(null);
        hide();
        return;
      }
      if (mod && !event.shiftKey && event.key.toLowerCase() === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      } else if (mod && !event.shiftKey && event.key.toLowerCase() === "w") {
        event.preventDefault();
        hide();
      } else if (mod && event.shiftKey && (event.code === "BracketLeft" || event.code === "BracketRight")) {
        event.preventDefault();
        if (spaces.length === 0) return;
        const at = Math.max(
          0,
          spaces.findIndex((s) => s.name === space),
        );
        const step = event.code === "BracketRight" ? 1 : -1;
        selectSpace(spaces[(at + step + spaces.length) % spaces.length]!.name);
      } else if (mod && !event.shiftKey && /^[1-9]$/.test(event.key)) {
        const tab = tabs[Number(event.key) - 1];
        if (tab === undefined) return;
        event.preventDefault();
        setSelected(tab.name);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menu, dialog, hide, spaces, space, tabs, selectSpace]);

  // Events of the back end and of the other windows.
  useEffect(() => {
    const moveTimers = new Map<string, ReturnType<typeof setTimeout>>();
    const subscriptions = [
      listen<string>("widget-closed", (event) => {
        const id = event.payload;
        setOpenedInWindow((set) => withMember(set, id, false));
        setPoppedOut((set) => withMember(set, id, false));
        void reloadAllStores().catch(ignore);
      }),
      listen<string>("launch-widget", (event) => {
        if (typeof event.payload === "string") launchWidget(event.payload);
      }),
      listen<string>("open-module-window", (event) => {
        const module = typeof event.payload === "string" ? registry.find(event.payload) : undefined;
        if (module?.window) openInOwnWindow(module, latest.current.sets);
      }),
      listen<{ id?: unknown; x?: unknown; y?: unknown; w?: unknown; h?: unknown }>("detached-moved", (event) => {
        const id = event.payload?.id;
        if (typeof id !== "string") return;
        clearTimeout(moveTimers.get(id));
        const moved = event.payload;
        moveTimers.set(
          id,
          setTimeout(() => {
            moveTimers.delete(id);
            void deviceStore().mutate((current) => {
              const saved = current.pinnedOut?.[id];
              return saved === undefined ? current : { ...current, pinnedOut: { ...current.pinnedOut, [id]: movedPinOut(saved, moved) } };
            });
          }, MOVE_SAVE_MS),
        );
      }),
      listen<unknown>("trovane:goto-widget", (event) => {
        const payload = event.payload as string | { id?: string };
        const id = typeof payload === "string" ? payload : payload?.id;
        if (typeof id === "string") gotoWidget(id);
      }),
      listen<string>("detached-dismissed", (event) => {
        void deviceStore().mutate((current) => {
          const { [event.payload]: _gone, ...rest } = current.pinnedOut ?? {};
          void _gone;
          return { ...current, pinnedOut: rest };
        });
      }),
    ];
    const onWindowTab = (event: Event) => {
      const detail = (event as CustomEvent<string>).detail;
      if (typeof detail === "string") setSelected(detail);
    };
    window.addEventListener("trovane:shell-switch-tab", onWindowTab);
    return () => {
      for (const subscription of subscriptions) safeUnlisten(subscription);
      for (const timer of moveTimers.values()) clearTimeout(timer);
      window.removeEventListener("trovane:shell-switch-tab", onWindowTab);
    };
  }, [launchWidget]);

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
    setScrollTarget((current) => ({ id, serial: (current?.serial ?? 0) + 1 }));
  }

  const hideEntry = (kind: Hideable, name: string, hidden: boolean, onlyOne: boolean): MenuItem => {
    const keys = HIDING[kind];
    const label = hideableLabel(kind, name);
    const setHidden = (on: boolean) => void layoutStore().mutate((value) => ({ ...value, [keys.field]: setIfFlag(value[keys.field], name, on) }));
    if (hidden) return { key: "unhide", label: t(keys.unhide), title: t(keys.unhideHint), onSelect: () => setHidden(false) };
    return {
      key: "hide",
      label: t(keys.hide),
      disabled: onlyOne,
      title: t(onlyOne ? keys.last : keys.hideHint),
      onSelect: () => {
        setHidden(true);
        announce((tt) => ({
          message: tt(keys.toast, { [kind]: label }),
          action: { label: tt("app.removedUndo"), run: () => setHidden(false) },
        }));
      },
    };
  };

  function tabLabel(name: string): string {
    return isBuiltinTab(name) ? t(`tabs.${name}`) : name;
  }

  function hideableLabel(kind: Hideable, name: string): string {
    return kind === "tab" ? tabLabel(name) : t(`spaces.${name}`);
  }

  function tabTip(name: string): string {
    if (!isBuiltinTab(name)) return name;
    const tip = t(`tabTips.${name}`);
    return tip === `tabTips.${name}` || tip === "" ? tabLabel(name) : tip;
  }

  const statusModules = storesReady ? enabledModules.filter((m) => m.statusItem) : [];
  const barRowModules = storesReady ? enabledModules.filter((m) => m.barRow) : [];

  const hiddenCount = (layout.hiddenTabs ?? []).length + (layout.hiddenSpaces ?? []).length;
  const bringBack = (kind: Hideable, key: string, name: string): MenuEntry => ({
    ...hideEntry(kind, name, true, false),
    key,
    label: hideableLabel(kind, name),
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
    { key: "quit", label: t("app.overflow.quit"), danger: true, onSelect: () => void quitApp().catch(ignore) },
  ];

  const body = () => {
    if (!storesReady || suspended) return null;
    if (items.length === 0 && (activeTab === null || isBuiltinTab(activeTab))) {
      return (
        <EmptyState
          icon={LayoutGrid}
          title={space === "Personal" ? t("app.emptyDefault") : t("app.emptySpace", { space: t(`spaces.${space}`) })}
          hint={t("app.emptyCatalog")}
          // FIXME: opens the catalog overlay once it exists.
          cta={{ label: t("app.openCatalog"), onClick: ignore }}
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
      data-last-deep-link={lastDeepLink ?? undefined}
      data-on-screen={visible ? "shown" : "hidden"}
      data-following={following ? "1" : undefined}
    >
      <header className="popover-head">
        <span className="logo" aria-label={t("app.appName")}>
          ◆
        </span>
        <div className="space-switcher" role="tablist" aria-label={t("app.spacesAria")} onKeyDown={(event) => onTabListKey(event)}>
          {spaces.map((item) => {
            const Icon = SPACE_ICONS[item.name];
            const active = item.name === space;
            const dot = !active && [...unseen].some((tab) => (builtinTab(tab)?.space ?? "") === item.name);
            return (
              <button
                key={item.name}
                type="button"
                role="tab"
                aria-selected={active}
                tabIndex={active ? 0 : -1}
                className={`space-button${item.hidden ? " hidden-item" : ""}`}
                title={t(`spaces.${item.name}`)}
                data-space={item.name}
                onClick={() => selectSpace(item.name)}
                onContextMenu={(event) => {
                  event.preventDefault();
                  setMenu({
                    x: event.clientX,
                    y: event.clientY,
                    entries: [hideEntry("space", item.name, item.hidden, spaces.filter((s) => !s.hidden).length <= 1)],
                  });
                }}
              >
                <Icon size={16} aria-hidden="true" />
                {dot && <span className="dot" />}
                {item.hidden && <span className="badge">{t("app.hiddenBadge")}</span>}
              </button>
            );
          })}
        </div>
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
          <button
            type="button"
            className="icon-button"
            aria-label={t("app.overflow.title")}
            data-overflow
            onClick={(event) => {
              const box = event.currentTarget.getBoundingClientRect();
              setMenu({ x: box.left, y: box.bottom, entries: overflowEntries() });
            }}
          >
            <MoreHorizontal size={15} />
          </button>
        </span>
      </header>
      <nav className="tab-bar">
        <ScrollingTabList label={t("app.tabsAria")} active={activeTab}>
          {tabs.map((tab, index) => {
            const builtin = builtinTab(tab.name);
            const Icon = builtin?.icon ?? dashboardIcon(userTabs(layout).find((u) => u.name === tab.name)?.icon);
            const active = tab.name === activeTab;
            const tip = tabTip(tab.name);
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
                onClick={() => setSelected(tab.name)}
                onContextMenu={(event) => {
                  event.preventDefault();
                  const entries: MenuEntry[] = [hideEntry("tab", tab.name, tab.hidden, tabs.filter((v) => !v.hidden).length <= 1)];
                  if (tab.user) {
                    entries.push("separator", {
                      key: "delete",
                      label: t("app.deleteTabTitle"),
                      danger: true,
                      // FIXME: deleting a user tab moves its instances to the trash (user tabs and instances).
                      disabled: true,
                    });
                  }
                  setMenu({ x: event.clientX, y: event.clientY, entries });
                }}
              >
                <Icon size={15} aria-hidden="true" />
                {active && <span className="tab-label">{tabLabel(tab.name)}</span>}
                {!active && unseen.has(tab.name) && <span className="dot" />}
              </button>
            );
          })}
        </ScrollingTabList>
        <button type="button" className="icon-button" title={t("app.newTab")} aria-label={t("app.newTab")} onClick={() => setDialog({ kind: "newTab" })}>
          <Plus size={15} />
        </button>
        <button type="button" className="icon-button catalog-button" title={t("app.openCatalog")} aria-label={t("app.openCatalog")} onClick={ignore}>
          <Store size={15} />
        </button>
      </nav>
      {/* FIXME: the search bar (app.config searchBar) and the header's search button open the command palette, which arrives on its own. */}
      <main ref={bodyRef} className="popover-body">
        {body()}
      </main>
      <RuntimeErrorBanner />
      <ToastHost />
      <BarRows modules={barRowModules} />
      <footer className="status-bar">
        <span className="status-left">
          {!schedule.healthy && (
            <button type="button" className="chip chip-warn" title={t("schedule.failedTitle")} onClick={schedule.retry}>
              <AlertTriangle size={12} aria-hidden="true" />
              {t("schedule.failed")}
            </button>
          )}
          {/* FIXME: the profile switcher, the presentation chip and the unseen-notifications chip arrive with their features. */}
          <StatusItems modules={statusModules.filter((m) => m.statusItem!.align !== "right")} />
        </span>
        <span className="status-right">
          <StatusItems modules={statusModules.filter((m) => m.statusItem!.align === "right")} />
          <span className="version" title={t("app.appName")}>
            {versionLabel(version)}
          </span>
        </span>
      </footer>
      {dialog?.kind === "config" && <ConfigDialog module={dialog.module} onClose={() => setDialog(null)} />}
      {dialog?.kind === "info" && <InfoDialog module={dialog.module} layout={layout} onClose={() => setDialog(null)} />}
      {dialog?.kind === "move" && <MoveDialog module={dialog.module} layout={layout} onClose={() => setDialog(null)} />}
      {dialog?.kind === "newTab" && <NewTabDialog space={space} layout={layout} onCreated={(name) => setSelected(name)} onClose={() => setDialog(null)} />}
      {menu && <ContextMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={() => setMenu(null)} />}
      {crash && <CrashNotice report={crash} onDismiss={() => setCrash(null)} />}
    </div>
  );
}

function StatusItems({ modules }: { modules: WidgetModule[] }) {
  return (
    <>
      {modules.map(({ id, statusItem }) => {
        const Item = statusItem!.Component;
        return (
          <span key={id} className="status-item" data-widget-id={id}>
            <LazyBoundary widgetId={id} fallback={null}>
              <Item />
            </LazyBoundary>
          </span>
        );
      })}
    </>
  );
}

// The widgets' rows under the body; the back end hears of every change of
// the strip's height.
function BarRows({ modules }: { modules: WidgetModule[] }) {
  const strip = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = strip.current;
    let sent: number | null = null;
    const report = () => {
      const height = Math.round(element?.getBoundingClientRect().height ?? 0);
      if (height === sent) return;
      sent = height;
      void setBarRowHeight(height).catch(ignore);
    };
    report();
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(report);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <div ref={strip} className="bar-rows">
      {modules.map(({ id, barRow }) => {
        const Row = barRow!.Component;
        return (
          <div key={id} className="bar-row" data-widget-id={id}>
            <LazyBoundary widgetId={id} fallback={null}>
              <Row />
            </LazyBoundary>
          </div>
        );
      })}
    </div>
  );
}
