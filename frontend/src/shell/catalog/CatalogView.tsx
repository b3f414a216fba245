import { RefreshCw, Search } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState } from "react";
import { bundledPluginsList, pluginsList } from "../../commands/plugins";
import { moduleName, useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { refusalText } from "./refusals";
import { deviceList, deviceStore } from "../../records";
import { layoutStore } from "../stores";
import { addWidgetToTab } from "../user-tab-actions";
import { registry, useRegistry } from "../../widgets";
import { setIfFlag } from "../../widgets/layout";
import { pluginHostActions } from "../../widgets/plugin-manifest";
import { useAppStatuses } from "./app-status";
import { AppRow } from "./AppRow";
import { BuiltinRow } from "./BuiltinRow";
import { catalogClient, type CatalogHealth } from "../../widgets/catalog-client";
import { installFromCatalog } from "./install";
import { rowVersion } from "./installed";
import {
  catalogScore,
  highestRequiredAppVersion,
  itemCompatibility,
  matchesInterests,
  INTERESTS,
  type Interest,
  type CatalogItem,
  type WidgetItem,
} from "../../widgets/catalog-model";
import { buildRows, rowIsNew, rowShownUnder, rowUpdatable, startStatus, statusCounts, STATUSES, type CatalogStatus, type Row, type RowFacts } from "./rows";
import { useUpdateStatus } from "../updater/flow";
import { UpdateNotice } from "./UpdateNotice";
import { WidgetRow } from "./WidgetRow";
import "./catalog.css";

const log = moduleLogger("catalog");
// How long the tab the catalog was opened for receives what gets installed.
const PENDING_TAB_MS = 1_800_000;

// The tab newly installed widgets go into, while it is fresh enough.
function livePendingTab(): { tab: string } | undefined {
  const pending = deviceStore().get().pendingTab;
  return pending !== undefined && Date.now() - pending.atMs <= PENDING_TAB_MS ? pending : undefined;
}

function hostOf(url: string | undefined): string | null {
  if (url === undefined) return null;
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

export function CatalogView(props: { focus?: { id: string; count: number }; onFetchedAt?: (at: number) => void; onGoTo?: (id: string) => void }) {
  const { t, locale } = useI18n();
  const device = deviceStore().use();
  const layout = layoutStore().use();
  const updater = useUpdateStatus();
  const modules = useRegistry(registry);
  const catalogUrls = deviceList(device, "catalogUrls");
  const urlsKey = catalogUrls.join("\n");
  const [official, setOfficial] = useState<CatalogItem[] | null>(null);
  const [extras, setExtras] = useState<{ url: string; items: CatalogItem[] }[]>([]);
  const [installed, setInstalled] = useState<Map<string, string> | null>(null);
  // What was installed when the view opened: what it installs meanwhile stays under "notInstalled".
  const [installedAtOpen, setInstalledAtOpen] = useState<Set<string> | null>(null);
  const [shipped, setShipped] = useState<Set<string>>(new Set());
  const [running, setRunning] = useState<string | null>(null);
  const [health, setHealth] = useState<CatalogHealth>(catalogClient().catalogHealth());
  const [fetchedAt, setFetchedAt] = useState(0);
  const [query, setQuery] = useState("");
  const [tag, setTag] = useState<string | null>(null);
  const [interests, setInterests] = useState<ReadonlySet<Interest>>(new Set());
  const [status, setStatus] = useState<CatalogStatus | null>(null);
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const [rowErrors, setRowErrors] = useState<Map<string, string>>(new Map());
  const [refreshing, setRefreshing] = useState(false);
  // A refresh asked with the button whose download failed says so beside it.
  const [refreshFailed, setRefreshFailed] = useState(false);
  const [openedAt] = useState(() => Date.now());
  const [preview, setPreview] = useState<string | null>(null);
  const [updateAllNotice, setUpdateAllNotice] = useState<number>(0);
  const seenAtOpen = useRef<string[] | undefined>(device.catalogSeenIds);
  const rowIds = useRef<string[]>([]);
  const [pluginRead, setPluginRead] = useState(0);
  const [officialRead, setOfficialRead] = useState({ count: 0, force: false });
  const [extraRead, setExtraRead] = useState(0);

  const onFetchedAt = useRef(props.onFetchedAt);
  onFetchedAt.current = props.onFetchedAt;
  const readPlugins = () => setPluginRead((count) => count + 1);
  const loadOfficial = (force: boolean) => setOfficialRead((current) => ({ count: current.count + 1, force }));

  useEffect(() => catalogClient().onCatalogHealth(setHealth), []);
  useEffect(() => {
    let live = true;
    void catalogClient()
      .loadCatalogItems(locale, { force: officialRead.force })
      .catch(() => [])
      .then((items) => {
        if (!live) return;
        setOfficial(items);
        const at = catalogClient().catalogFetchedAt();
        setFetchedAt(at);
        onFetchedAt.current?.(at);
        setRefreshing(false);
        setRefreshFailed(officialRead.force && catalogClient().catalogHealth().fetchFailed);
      });
    return () => {
      live = false;
    };
  }, [locale, officialRead]);
  // Only the latest loading of the further catalogs counts; closing the view drops it.
  useEffect(() => {
    let live = true;
    void catalogClient()
      .loadExtraCatalogs(urlsKey === "" ? [] : urlsKey.split("\n"), locale)
      .then((loaded) => {
        if (live) setExtras(loaded);
      });
    return () => {
      live = false;
    };
  }, [urlsKey, locale, extraRead]);
  useEffect(() => {
    let live = true;
    void pluginsList()
      .catch(() => [])
      .then((rows) => {
        if (!live) return;
        const versions = new Map(rows.map((row) => [row.id, rowVersion(row)]));
        setInstalled(versions);
        setInstalledAtOpen((first) => first ?? new Set(versions.keys()));
      });
    return () => {
      live = false;
    };
  }, [pluginRead]);
  useEffect(() => {
    void bundledPluginsList()
      .then((list) => setShipped(new Set(list.map((plugin) => plugin.id))))
      .catch(() => undefined);
    void catalogClient()
      .appVersion()
      .then(setRunning)
      .catch(() => undefined);
  }, []);

  // An item to focus clears the search and the filters so its row shows.
  const focusCount = props.focus?.count;
  useEffect(() => {
    if (focusCount === undefined) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a focus request comes from another window, after the view rendered.
    setQuery("");
    setTag(null);
    setInterests(new Set());
    setStatus("all");
  }, [focusCount]);

  // The ids seen in this visit join "catalogSeenIds" when the view closes.
  useEffect(
    () => () => {
      const ids = rowIds.current;
      void deviceStore().mutate((current) => {
        if (current.catalogSeenIds === undefined) return { ...current, catalogSeenIds: [...ids] };
        const known = new Set(current.catalogSeenIds);
        const added = ids.filter((id) => !known.has(id));
        return added.length === 0 ? current : { ...current, catalogSeenIds: [...current.catalogSeenIds, ...added] };
      });
    },
    [],
  );

  const disabledKey = (layout.disabledModules ?? []).join("\n");
  const builtins = useMemo(
    () =>
      modules
        .filter((module) => registry.isBuiltin(module.id))
        .map((module) => ({ id: module.id, name: moduleName(module, t), icon: module.icon, ...(module.tags && { tags: module.tags }) })),
    [modules, t],
  );
  const rows = useMemo<Row[]>(
    () => (official === null ? [] : buildRows(official, extras, builtins, disabledKey === "" ? [] : disabledKey.split("\n"))),
    [official, extras, builtins, disabledKey],
  );
  rowIds.current = rows.flatMap((row) => (row.kind === "builtin" ? [] : [row.item.id]));

  const appItems = useMemo(() => rows.flatMap((row) => (row.kind === "app" ? [row.item] : [])), [rows]);
  const appStatuses = useAppStatuses(appItems);
  const appsInstalled = useMemo(() => new Set([...appStatuses].filter(([, answer]) => answer.installed).map(([id]) => id)), [appStatuses]);
  const facts: RowFacts = { installed, installedAtOpen, appsInstalled, seen: seenAtOpen.current, running };
  const installedVersion = (id: string): string | null => installed?.get(id) ?? null;

  const filtered = useMemo(() => {
    const scored = rows
      .map((row, index) => ({ row, index, score: catalogScore(row.item, query) }))
      .filter((entry) => entry.score > 0 && (tag === null || entry.row.item.tags.includes(tag)) && matchesInterests(entry.row.item.tags, interests));
    if (query.trim() !== "") scored.sort((a, b) => b.score - a.score || a.index - b.index);
    return scored.map((entry) => entry.row);
  }, [rows, query, tag, interests]);

  const counts = statusCounts(filtered, facts);
  const shownStatus = status ?? startStatus(rows, facts);
  const visible = filtered.filter((row) => rowShownUnder(shownStatus, row, facts));

  const setRowBusy = (id: string, on: boolean) =>
    setBusy((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const setRowError = (id: string, text: string | null) =>
    setRowErrors((current) => {
      const next = new Map(current);
      if (text === null) next.delete(id);
      else next.set(id, text);
      return next;
    });

  const install = async (item: WidgetItem): Promise<boolean> => {
    const compatibility = itemCompatibility(item, running);
    if (!compatibility.ok) {
      setRowError(
        item.id,
        compatibility.reason === "app"
          ? t("catalog.updateApp.itemRequiresApp", { required: compatibility.required, current: running ?? "?" })
          : t("catalog.updateApp.itemRequiresApi", { required: compatibility.required }),
      );
      return false;
    }
    setRowBusy(item.id, true);
    setRowError(item.id, null);
    try {
      const done = await installFromCatalog(item, running);
      const pending = livePendingTab();
      const module = registry.getAvailable().find((candidate) => candidate.id === done.id);
      if (pending !== undefined && module !== undefined)
        await addWidgetToTab(module, pending.tab, item.name).catch((error: unknown) =>
          log.warn(`plugin ${done.id}: no se pudo poner en «${pending.tab}»: ${describeError(error)}`),
        );
      readPlugins();
      if (done.refreshed) loadOfficial(false);
      return true;
    } catch (error) {
      setRowError(item.id, `${t("catalog.installError")}: ${refusalText(error, t)}`);
      return false;
    } finally {
      setRowBusy(item.id, false);
    }
  };

  const uninstall = async (item: WidgetItem) => {
    setRowBusy(item.id, true);
    setRowError(item.id, null);
    try {
      await pluginHostActions().uninstallPlugin(item.id);
    } catch (error) {
      setRowError(item.id, `${t("catalog.installError")}: ${refusalText(error, t)}`);
    } finally {
      setRowBusy(item.id, false);
      readPlugins();
    }
  };

  const updateAll = async () => {
    let failures = 0;
    for (const row of rows) if (row.kind === "widget" && rowUpdatable(row, facts) && !(await install(row.item))) failures++;
    setUpdateAllNotice(failures);
  };

  const refresh = () => {
    setRefreshing(true);
    loadOfficial(true);
    setExtraRead((count) => count + 1);
  };

  const widgetItems = rows.flatMap((row) => (row.kind === "widget" ? [row.item] : []));
  const blocked = widgetItems.filter((item) => !itemCompatibility(item, running).ok).length;
  const activate = (id: string) => void layoutStore().mutate((value) => ({ ...value, disabledModules: setIfFlag(value.disabledModules, id, false) }));
  const onTag = (clicked: string) => setTag((current) => (current === clicked ? null : clicked));

  return (
    <div className="catalog-view" data-catalog-view>
      <header className="catalog-head">
        <h1 className="catalog-title">{t("catalog.title")}</h1>
        <p className="catalog-intro">{t("catalog.intro")}</p>
        <UpdateNotice health={health} blocked={blocked} blockedRequired={highestRequiredAppVersion(widgetItems, running)} running={running} />
        <label className="catalog-search">
          <Search size={14} aria-hidden />
          <input
            type="search"
            data-catalog-search
            value={query}
            placeholder={t("catalog.searchPlaceholder")}
            aria-label={t("catalog.searchPlaceholder")}
            onChange={(event) => setQuery(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape" && query !== "") {
                event.stopPropagation();
                setQuery("");
              }
            }}
          />
        </label>
        <div className="catalog-chips" role="tablist">
          {STATUSES.filter((each) => each === "all" || counts[each] > 0 || shownStatus === each).map((each) => (
            <button
              key={each}
              type="button"
              role="tab"
              aria-selected={shownStatus === each}
              data-catalog-status={each}
              className={shownStatus === each ? "catalog-chip catalog-chip-on" : "catalog-chip"}
              onClick={() => setStatus(each)}
            >
              {t(`catalog.status.${each}`)} <span className="catalog-chip-count">{counts[each]}</span>
            </button>
          ))}
          {counts.updatable > 0 && (
            <button type="button" className="button" data-catalog-update-all onClick={() => void updateAll()}>
              {t("catalog.updateAll", { count: counts.updatable })}
            </button>
          )}
        </div>
        <div className="catalog-chips" data-catalog-interests>
          {(Object.keys(INTERESTS) as Interest[]).map((interest) => (
            <button
              key={interest}
              type="button"
              aria-pressed={interests.has(interest)}
              data-catalog-interest={interest}
              className={interests.has(interest) ? "catalog-chip catalog-chip-on" : "catalog-chip"}
              onClick={() =>
                setInterests((current) => {
                  const next = new Set(current);
                  if (!next.delete(interest)) next.add(interest);
                  return next;
                })
              }
            >
              {t(`onboarding.interests.${interest}`)}
            </button>
          ))}
        </div>
        {device.pendingTab !== undefined && openedAt - device.pendingTab.atMs <= PENDING_TAB_MS && (
          <div className="catalog-pending" data-catalog-pending>
            <span>{t("catalog.addsTo", { tab: device.pendingTab.tab })}</span>
            <button
              type="button"
              className="button"
              onClick={() =>
                void deviceStore().mutate((current) => {
                  const { pendingTab: _dropped, ...rest } = current;
                  void _dropped;
                  return rest;
                })
              }
            >
              {t("catalog.addsToCancel")}
            </button>
          </div>
        )}
        {updateAllNotice > 0 && <p className="catalog-error">{t("catalog.updateAllFailed", { count: updateAllNotice })}</p>}
      </header>

      <ul className="catalog-rows" data-catalog-rows>
        {official !== null && rows.length === 0 && <li className="catalog-empty">{t("catalog.empty")}</li>}
        {rows.length > 0 && visible.length === 0 && <li className="catalog-empty">{t("catalog.noResults")}</li>}
        {visible.map((row) => {
          if (row.kind === "builtin")
            return (
              <BuiltinRow
                key={row.item.id}
                id={row.item.id}
                name={row.module.name}
                tags={row.item.tags}
                icon={row.module.icon}
                activeTag={tag}
                onTag={onTag}
                onActivate={() => activate(row.item.id)}
              />
            );
          if (row.kind === "app")
            return (
              <AppRow
                key={row.item.id}
                item={row.item}
                source={hostOf(row.sourceUrl)}
                status={appStatuses.get(row.item.id)}
                activeTag={tag}
                onTag={onTag}
                onError={(text) => setRowError(row.item.id, text)}
                error={rowErrors.get(row.item.id) ?? null}
              />
            );
          const item = row.item;
          return (
            <WidgetRow
              key={item.id}
              item={item}
              source={hostOf(row.sourceUrl)}
              installedVersion={installedVersion(item.id)}
              shipped={shipped.has(item.id)}
              running={running}
              updateOffered={updater.status === "available"}
              isNew={rowIsNew(row, facts)}
              busy={busy.has(item.id)}
              error={rowErrors.get(item.id) ?? null}
              focused={props.focus?.id === item.id}
              focusCount={props.focus?.count ?? 0}
              activeTag={tag}
              previewOpen={preview === item.id}
              onPreview={(open) => setPreview(open ? item.id : null)}
              onTag={onTag}
              onInstall={() => void install(item)}
              onUninstall={() => void uninstall(item)}
              {...(props.onGoTo && { onGoTo: () => props.onGoTo?.(item.id) })}
            />
          );
        })}
      </ul>

      <footer className="catalog-foot">
        <span data-catalog-updated title={fetchedAt > 0 ? new Date(fetchedAt).toLocaleString(locale) : undefined}>
          {fetchedAt > 0 ? t("catalog.updated", { when: new Date(fetchedAt).toLocaleString(locale) }) : t("catalog.neverUpdated")}
        </span>
        <span>
          {t("catalog.counts.widgets", { installed: widgetItems.filter((item) => installed?.has(item.id) === true).length, total: widgetItems.length })} ·{" "}
          {t("catalog.counts.apps", { installed: appItems.filter((item) => appsInstalled.has(item.id)).length, total: appItems.length })}
        </span>
        {refreshFailed && (
          <span className="catalog-refresh-failed" role="status" data-catalog-refresh-failed>
            {t("catalog.updateApp.reasonFetch")}
          </span>
        )}
        <button
          type="button"
          className="icon-button"
          data-catalog-refresh
          disabled={refreshing}
          title={t("catalog.refresh")}
          aria-label={t("catalog.refresh")}
          onClick={refresh}
        >
          <RefreshCw size={14} className={refreshing ? "catalog-spin" : undefined} />
        </button>
      </footer>
    </div>
  );
}
