import { pluginsList, type InstalledPluginRow } from "../../commands/plugins";
import { appVersion } from "../../host/services";
import { describeError, moduleLogger } from "../../log";
import { appConfigStore } from "../../records";
import { compareThreePart, compareVersions, hostApiCompatible } from "../../widgets/plugin-manifest";
import { catalogClient } from "../../widgets/catalog-client";
import { installFromCatalog, type InstallResult } from "./install";
import type { CatalogItem, WidgetItem } from "../../widgets/catalog-model";

// Keeps the catalog's plugins up to date in the popover window: once after
// start-up, then when the popover shows and the last run is 6 hours old or
// the forced check has not run yet.

const log = moduleLogger("plugins");

export const AUTO_UPDATE_INTERVAL_MS = 21_600_000;

export interface AutoUpdateDeps {
  disabled: () => Promise<boolean>;
  plugins: () => Promise<InstalledPluginRow[]>;
  catalog: (force: boolean) => Promise<CatalogItem[]>;
  running: () => Promise<string | null>;
  install: (item: WidgetItem, running: string | null) => Promise<InstallResult>;
  now: () => number;
}

const manifestVersion = (manifest: unknown): string =>
  typeof manifest === "object" && manifest !== null && typeof (manifest as { version?: unknown }).version === "string"
    ? (manifest as { version: string }).version
    : "0.0.0";

// The catalog's widgets that update an installed plugin and fit this build.
export function updateCandidates(items: readonly CatalogItem[], installed: ReadonlyMap<string, string>, running: string | null): WidgetItem[] {
  return items.filter(
    (item): item is WidgetItem =>
      item.kind === "widget" &&
      installed.has(item.id) &&
      compareThreePart(item.version, installed.get(item.id) as string) > 0 &&
      hostApiCompatible(item.minHostApi) &&
      (running === null || item.minAppVersion === undefined || compareVersions(item.minAppVersion, running) <= 0),
  );
}

export function createAutoUpdater(deps: AutoUpdateDeps) {
  let lastRun: number | null = null;
  let forcedRan = false;
  let running: Promise<void> | null = null;

  const run = async (refreshCatalog: boolean): Promise<void> => {
    lastRun = deps.now();
    if (refreshCatalog) forcedRan = true;
    if (await deps.disabled().catch(() => false)) return;
    let rows: InstalledPluginRow[];
    let items: CatalogItem[];
    try {
      rows = await deps.plugins();
      if (rows.length === 0) return;
      items = await deps.catalog(refreshCatalog);
    } catch {
      return;
    }
    if (items.length === 0) return;
    const installed = new Map(rows.map((row) => [row.id, manifestVersion(row.manifest)]));
    const version = await deps.running().catch(() => null);
    for (const item of updateCandidates(items, installed, version)) {
      try {
        const done = await deps.install(item, version);
        log.info(`plugin actualizado: ${item.id} → v${done.version}${done.refreshed ? ` (el catálogo se había movido desde v${item.version})` : ""}`);
      } catch (error) {
        log.error(`plugin ${item.id}: auto-update a v${item.version} falló: ${describeError(error)}`);
      }
    }
  };

  // One run at a time: a second request joins the running one.
  const autoUpdatePlugins = (refreshCatalog: boolean): Promise<void> => {
    if (running !== null) return running;
    const started = run(refreshCatalog).finally(() => {
      running = null;
    });
    running = started;
    return started;
  };

  const maybeAutoUpdate = (): Promise<void> => {
    if (running !== null) return running;
    if (!forcedRan || lastRun === null || deps.now() - lastRun >= AUTO_UPDATE_INTERVAL_MS) return autoUpdatePlugins(true);
    return Promise.resolve();
  };

  return { autoUpdatePlugins, maybeAutoUpdate };
}

let shared: ReturnType<typeof createAutoUpdater> | null = null;

function updater() {
  shared ??= createAutoUpdater({
    disabled: async () => (await appConfigStore().load()).pluginAutoUpdateDisabled === true,
    plugins: pluginsList,
    catalog: (force) => catalogClient().loadCatalogItems("es", { force }),
    running: () => appVersion(),
    install: installFromCatalog,
    now: () => Date.now(),
  });
  return shared;
}

export const autoUpdatePlugins = (refreshCatalog: boolean): Promise<void> => updater().autoUpdatePlugins(refreshCatalog);
export const maybeAutoUpdate = (): Promise<void> => updater().maybeAutoUpdate();
