import { Check, ExternalLink, Globe, LayoutGrid, RefreshCw, Search } from "../ui/lucide";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { uninstallPlugin } from "../boot/plugins";
import { fetchCatalogMedia, openInstallUrl } from "../commands/catalog";
import { bundledPluginsList, pluginsList } from "../commands/plugins";
import { openLink } from "../commands/shell";
import { useI18n } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { deviceList, deviceStore } from "../records";
import { addWidgetToTab } from "../shell/user-tab-actions";
import { registry } from "../widgets";
import { catalogClient, type CatalogHealth } from "./client";
import { installFromCatalog } from "./install";
import {
  catalogScore,
  isOlderThanInstalled,
  isUpdatable,
  itemCompatibility,
  matchesInterests,
  INTERESTS,
  type Interest,
  mergeCatalogs,
  orderItems,
  pickInstaller,
  type AppItem,
  type CatalogItem,
  type WidgetItem,
} from "./model";
import "./catalog.css";

const log = moduleLogger("catalog");
const THIS_OS = "linux";
const TAGS_SHOWN = 3;
// How long the tab the catalog was opened for receives what gets installed.
const PENDING_TAB_MS = 1_800_000;

export type CatalogStatus = "all" | "new" | "updatable" | "notInstalled" | "installed";
const STATUSES: readonly CatalogStatus[] = ["all", "new", "updatable", "notInstalled", "installed"];

// One answer per picture address for the life of the page.
const mediaAnswers = new Map<string, Promise<string | null>>();
function mediaOf(url: string): Promise<string | null> {
  let answer = mediaAnswers.get(url);
  if (answer === undefined) {
    answer = fetchCatalogMedia(url).catch(() => null);
    mediaAnswers.set(url, answer);
  }
  return answer;
}

interface Row {
  item: CatalogItem;
  sourceUrl?: string;
}

function hostOf(url: string | undefined): string | null {
  if (url === undefined) return null;
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

function manifestVersion(manifest: unknown): string {
  return typeof manifest === "object" && manifest !== null && typeof (manifest as { version?: unknown }).version === "string"
    ? (manifest as { version: string }).version
    : "";
}

export function CatalogView(props: { focus?: { id: string; count: number }; onGoTo?: (id: string) => void }) {
  const { t, locale } = useI18n();
  const device = deviceStore().use();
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
  const [openedAt] = useState(() => Date.now());
  const [preview, setPreview] = useState<string | null>(null);
  const [updateAllNotice, setUpdateAllNotice] = useState<number>(0);
  const seenAtOpen = useRef<string[] | undefined>(device.catalogSeenIds);
  const rowIds = useRef<string[]>([]);
  const [pluginRead, setPluginRead] = useState(0);
  const [officialRead, setOfficialRead] = useState({ count: 0, force: false });
  const [extraRead, setExtraRead] = useState(0);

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
        setFetchedAt(catalogClient().catalogFetchedAt());
        setRefreshing(false);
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
        const versions = new Map(rows.map((row) => [row.id, manifestVersion(row.manifest)]));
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

  const rows = useMemo<Row[]>(() => {
    if (official === null) return [];
    const merged = mergeCatalogs(official, extras);
    const widgets = orderItems(
      merged.filter((row) => row.item.kind === "widget" && (row.item.platforms === undefined || row.item.platforms.includes("desktop"))),
      (row) => (row.item as WidgetItem).order,
    );
    const apps = merged.filter((row) => row.item.kind === "app" && pickInstaller(row.item, THIS_OS) !== null);
    return [...widgets, ...apps];
  }, [official, extras]);
  rowIds.current = rows.map((row) => row.item.id);

  const installedVersion = (id: string): string | null => installed?.get(id) ?? null;
  const isNew = (id: string) => seenAtOpen.current !== undefined && !seenAtOpen.current.includes(id);
  const rowInstalled = (row: Row) => row.item.kind === "widget" && installed?.has(row.item.id) === true;
  const rowUpdatable = (row: Row) => row.item.kind === "widget" && isUpdatable(row.item, installedVersion(row.item.id), running);

  const filtered = useMemo(() => {
    const scored = rows
      .map((row, index) => ({ row, index, score: catalogScore(row.item, query) }))
      .filter((entry) => entry.score > 0 && (tag === null || entry.row.item.tags.includes(tag)) && matchesInterests(entry.row.item.tags, interests));
    if (query.trim() !== "") scored.sort((a, b) => b.score - a.score || a.index - b.index);
    return scored.map((entry) => entry.row);
  }, [rows, query, tag, interests]);

  const counts = {
    all: filtered.length,
    new: filtered.filter((row) => isNew(row.item.id)).length,
    installed: filtered.filter(rowInstalled).length,
    notInstalled: filtered.filter((row) => !rowInstalled(row)).length,
    updatable: filtered.filter(rowUpdatable).length,
  };
  const installedThisVisit = (row: Row) => rowInstalled(row) && installedAtOpen !== null && !installedAtOpen.has(row.item.id);
  const startStatus: CatalogStatus =
    installedAtOpen === null || rows.every((row) => row.item.kind !== "widget" || !installedAtOpen.has(row.item.id)) ? "all" : "notInstalled";
  const shownStatus = status ?? startStatus;
  const visible = filtered.filter((row) => {
    switch (shownStatus) {
      case "all":
        return true;
      case "new":
        return isNew(row.item.id);
      case "installed":
        return rowInstalled(row);
      case "notInstalled":
        return !rowInstalled(row) || installedThisVisit(row);
      case "updatable":
        return rowUpdatable(row);
    }
  });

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
      const pending = deviceStore().get().pendingTab;
      const module = registry.getAvailable().find((candidate) => candidate.id === done.id);
      if (pending !== undefined && Date.now() - pending.atMs <= PENDING_TAB_MS && module !== undefined)
        await addWidgetToTab(module, pending.tab, item.name).catch((error: unknown) =>
          log.warn(`plugin ${done.id}: no se pudo poner en «${pending.tab}»: ${describeError(error)}`),
        );
      readPlugins();
      if (done.refreshed) loadOfficial(false);
      return true;
    } catch (error) {
      setRowError(item.id, `${t("catalog.installError")}: ${describeError(error)}`);
      return false;
    } finally {
      setRowBusy(item.id, false);
    }
  };

  const uninstall = async (item: WidgetItem) => {
    setRowBusy(item.id, true);
    setRowError(item.id, null);
    try {
      await uninstallPlugin(item.id);
    } catch (error) {
      setRowError(item.id, `${t("catalog.installError")}: ${describeError(error)}`);
    } finally {
      setRowBusy(item.id, false);
      readPlugins();
    }
  };

  const updateAll = async () => {
    let failures = 0;
    for (const row of rows.filter(rowUpdatable)) if (!(await install(row.item as WidgetItem))) failures++;
    setUpdateAllNotice(failures);
  };

  const refresh = () => {
    setRefreshing(true);
    loadOfficial(true);
    setExtraRead((count) => count + 1);
  };

  const widgetRows = rows.filter((row) => row.item.kind === "widget");
  const appRows = rows.filter((row) => row.item.kind === "app");
  const rejected = health.needsAppUpdate || health.schemaTooNew;

  return (
    <div className="catalog-view" data-catalog-view>
      <header className="catalog-head">
        <h1 className="catalog-title">{t("catalog.title")}</h1>
        <p className="catalog-intro">{t("catalog.intro")}</p>
        {rejected && (
          <div className="catalog-notice" role="status" data-catalog-notice>
            <strong>{t("catalog.updateApp.titleNotYet")}</strong>
            <span>
              {health.requiredVersion !== null
                ? t("catalog.updateApp.reasonVersion", { required: health.requiredVersion, current: running ?? "?" })
                : t("catalog.updateApp.reasonSchema")}
            </span>
            <span>{t("catalog.updateApp.notPublishedYet", { current: running ?? "?", required: health.requiredVersion ?? "?" })}</span>
          </div>
        )}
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
        {visible.map((row) =>
          row.item.kind === "widget" ? (
            <WidgetRow
              key={row.item.id}
              item={row.item}
              source={hostOf(row.sourceUrl)}
              installedVersion={installedVersion(row.item.id)}
              shipped={shipped.has(row.item.id)}
              running={running}
              isNew={isNew(row.item.id)}
              busy={busy.has(row.item.id)}
              error={rowErrors.get(row.item.id) ?? null}
              focused={props.focus?.id === row.item.id}
              focusCount={props.focus?.count ?? 0}
              activeTag={tag}
              previewOpen={preview === row.item.id}
              onPreview={(open) => setPreview(open ? row.item.id : null)}
              onTag={(clicked) => setTag((current) => (current === clicked ? null : clicked))}
              onInstall={() => void install(row.item as WidgetItem)}
              onUninstall={() => void uninstall(row.item as WidgetItem)}
              {...(props.onGoTo && { onGoTo: () => props.onGoTo?.(row.item.id) })}
            />
          ) : (
            <AppRow
              key={row.item.id}
              item={row.item}
              source={hostOf(row.sourceUrl)}
              onError={(text) => setRowError(row.item.id, text)}
              error={rowErrors.get(row.item.id) ?? null}
            />
          ),
        )}
      </ul>

      <footer className="catalog-foot">
        <span data-catalog-updated title={fetchedAt > 0 ? new Date(fetchedAt).toLocaleString(locale) : undefined}>
          {fetchedAt > 0 ? t("catalog.updated", { when: new Date(fetchedAt).toLocaleString(locale) }) : t("catalog.neverUpdated")}
        </span>
        <span>
          {t("catalog.counts.widgets", { installed: widgetRows.filter(rowInstalled).length, total: widgetRows.length })} ·{" "}
          {t("catalog.counts.apps", { installed: 0, total: appRows.length })}
        </span>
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

interface WidgetRowProps {
  item: WidgetItem;
  source: string | null;
  installedVersion: string | null;
  shipped: boolean;
  running: string | null;
  isNew: boolean;
  busy: boolean;
  error: string | null;
  focused: boolean;
  focusCount: number;
  activeTag: string | null;
  previewOpen: boolean;
  onPreview: (open: boolean) => void;
  onTag: (tag: string) => void;
  onInstall: () => void;
  onUninstall: () => void;
  onGoTo?: () => void;
}

function visibleTags(tags: readonly string[], active: string | null): { shown: string[]; hidden: string[] } {
  const shown = tags.slice(0, TAGS_SHOWN);
  if (active !== null && tags.includes(active) && !shown.includes(active)) shown[TAGS_SHOWN - 1] = active;
  return { shown, hidden: tags.filter((tag) => !shown.includes(tag)) };
}

function WidgetRow(props: WidgetRowProps) {
  const { t } = useI18n();
  const { item, installedVersion } = props;
  const row = useRef<HTMLLIElement>(null);
  const compatibility = itemCompatibility(item, props.running);
  const installed = installedVersion !== null;
  const older = isOlderThanInstalled(item, installedVersion);
  const updatable = isUpdatable(item, installedVersion, props.running);
  const upToDate = installed && !older && !updatable;
  const { shown, hidden } = visibleTags(item.tags, props.activeTag);

  const { focused, focusCount } = props;
  useEffect(() => {
    if (focused) row.current?.scrollIntoView?.({ block: "center" });
  }, [focused, focusCount]);

  let action: ReactNode;
  if (!compatibility.ok) {
    action = (
      <span className="catalog-blocked" data-catalog-blocked>
        {compatibility.reason === "app" ? t("catalog.updateApp.itemNeeds", { required: compatibility.required }) : t("catalog.incompatible")}
      </span>
    );
  } else if (upToDate) {
    action = <Check size={16} aria-label={t("catalog.upToDate")} data-catalog-installed />;
  } else if (older) {
    // An older version is never offered as an update: only this explicit choice installs it.
    action = (
      <button type="button" className="button" data-catalog-downgrade disabled={props.busy} onClick={props.onInstall}>
        {t("catalog.installOlder", { version: item.version })}
      </button>
    );
  } else {
    action = (
      <button
        type="button"
        className="button-primary"
        data-catalog-install
        disabled={props.busy || (item.minAppVersion !== undefined && props.running === null)}
        onClick={props.onInstall}
      >
        {props.busy ? t("catalog.installing") : updatable ? t("catalog.update") : t("catalog.install")}
      </button>
    );
  }

  return (
    <li ref={row} className={props.focused ? "catalog-row catalog-row-focused" : "catalog-row"} data-catalog-item={item.id}>
      <div className="catalog-row-icon">
        <LayoutGrid size={20} aria-hidden />
      </div>
      <div className="catalog-row-body">
        <div className="catalog-row-title">
          {item.media ? (
            <button type="button" className="catalog-name-button" data-catalog-preview onClick={() => props.onPreview(!props.previewOpen)}>
              {item.name}
            </button>
          ) : (
            <span className="catalog-name">{item.name}</span>
          )}
          <span className="catalog-version">v{item.version}</span>
          {props.isNew && <span className="catalog-badge">{t("catalog.status.new")}</span>}
          {props.source !== null && <span className="catalog-source">{props.source}</span>}
        </div>
        {item.description && <p className="catalog-description">{item.description}</p>}
        {older && (
          <p className="catalog-older" data-catalog-older>
            {t("catalog.olderThanInstalled", { installed: installedVersion ?? "", version: item.version })}
          </p>
        )}
        {!compatibility.ok && (
          <p className="catalog-note">
            {compatibility.reason === "app"
              ? t("catalog.updateApp.itemRequiresApp", { required: compatibility.required, current: props.running ?? "?" })
              : t("catalog.updateApp.itemRequiresApi", { required: compatibility.required })}
          </p>
        )}
        <div className="catalog-tags">
          {shown.map((tag) => (
            <button key={tag} type="button" className={tag === props.activeTag ? "catalog-tag catalog-tag-on" : "catalog-tag"} onClick={() => props.onTag(tag)}>
              {tag}
            </button>
          ))}
          {hidden.length > 0 && (
            <span className="catalog-tag-more" title={hidden.join(" · ")}>
              +{hidden.length}
            </span>
          )}
        </div>
        {props.previewOpen && item.media && <Preview url={item.media.screenshot} alt={item.media.alt ?? item.name} />}
        {props.error !== null && (
          <p className="catalog-error" role="alert" data-catalog-error>
            {props.error}
          </p>
        )}
      </div>
      <div className="catalog-row-actions">
        {action}
        {installed && props.onGoTo && (
          <button type="button" className="button" data-catalog-goto onClick={props.onGoTo}>
            {t("catalog.goTo")}
          </button>
        )}
        {installed && !props.shipped && (
          <button type="button" className="button" data-catalog-uninstall disabled={props.busy} onClick={props.onUninstall}>
            {t("catalog.uninstall")}
          </button>
        )}
      </div>
    </li>
  );
}

function Preview(props: { url: string; alt: string }) {
  const [image, setImage] = useState<string | null | undefined>(undefined);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    let live = true;
    void mediaOf(props.url).then((answer) => {
      if (live) setImage(answer);
    });
    return () => {
      live = false;
    };
  }, [props.url]);
  return (
    <div className="catalog-preview" aria-busy={image === undefined} data-catalog-media>
      {image && !broken ? <img src={image} alt={props.alt} onError={() => setBroken(true)} /> : image !== undefined && <LayoutGrid size={28} aria-hidden />}
    </div>
  );
}

function AppRow(props: { item: AppItem; source: string | null; error: string | null; onError: (text: string | null) => void }) {
  const { t } = useI18n();
  const installer = pickInstaller(props.item, THIS_OS);
  return (
    <li className="catalog-row" data-catalog-app={props.item.id}>
      <div className="catalog-row-icon">
        <ExternalLink size={20} aria-hidden />
      </div>
      <div className="catalog-row-body">
        <div className="catalog-row-title">
          <span className="catalog-name">{props.item.name}</span>
          {installer?.version !== undefined && <span className="catalog-version">v{installer.version}</span>}
          {props.source !== null && <span className="catalog-source">{props.source}</span>}
        </div>
        {props.item.description && <p className="catalog-description">{props.item.description}</p>}
        {props.error !== null && <p className="catalog-error">{props.error}</p>}
      </div>
      <div className="catalog-row-actions">
        {installer && (
          <button
            type="button"
            className="button-primary"
            onClick={() => {
              props.onError(null);
              openInstallUrl(installer.installerUrl).catch((error: unknown) => props.onError(`${t("catalog.installError")}: ${describeError(error)}`));
            }}
          >
            {t("catalog.install")}
          </button>
        )}
        {props.item.website && (
          <button
            type="button"
            className="icon-button"
            title={t("catalog.website")}
            aria-label={t("catalog.website")}
            onClick={() => void openLink(props.item.website as string).catch(() => undefined)}
          >
            <Globe size={14} />
          </button>
        )}
      </div>
    </li>
  );
}
