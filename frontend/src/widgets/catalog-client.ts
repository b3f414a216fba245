import { fetchCatalogBundled, fetchCatalogRemote, fetchCatalogUrl } from "../commands/catalog";
import { appVersion } from "../host/services";
import { moduleLogger } from "../log";
import { createStore, type StoreHandle } from "../store";
import { compareVersions } from "./plugin-manifest";
import { catalogRequiresNewerApp, catalogTooNew, documentAge, readCatalog, type CatalogItem } from "./catalog-model";

// The page's catalog: the official document through a cache kept for 12
// hours, the built-in copy when the network fails, the further catalogs the
// user added, and the health flags the catalog view explains.

export const CATALOG_FRESH_MS = 43_200_000;
// The base of relative picture addresses in the official and built-in documents.
export const OFFICIAL_CATALOG_BASE = "https://catalog.quorvantel.com/trovane/catalog.json";

export interface CatalogCache {
  fetchedAt: number;
  raw: unknown;
  generatedAt: number | null;
  requiredAppVersion: string | null;
}

const CACHE_DEFAULTS: CatalogCache = { fetchedAt: 0, raw: null, generatedAt: null, requiredAppVersion: null };

export interface CatalogHealth {
  needsAppUpdate: boolean;
  requiredVersion: string | null;
  schemaTooNew: boolean;
  unreadableItems: number;
  fetchFailed: boolean;
}

const log = moduleLogger("catalog");

export interface CatalogDeps {
  remote: () => Promise<unknown>;
  bundled: () => Promise<unknown>;
  extra: (url: string) => Promise<unknown>;
  cache: () => StoreHandle<CatalogCache>;
  version: () => Promise<string | null>;
  now: () => number;
}

let cacheHandle: StoreHandle<CatalogCache> | null = null;

const DEFAULT_DEPS: CatalogDeps = {
  remote: fetchCatalogRemote,
  bundled: fetchCatalogBundled,
  extra: fetchCatalogUrl,
  cache: () => (cacheHandle ??= createStore<CatalogCache>("catalog-cache", CACHE_DEFAULTS)),
  version: () => appVersion().catch(() => null),
  now: () => Date.now(),
};

export function createCatalogClient(deps: CatalogDeps = DEFAULT_DEPS) {
  let adopted: unknown = null;
  let adoptedAt = 0;
  let cacheRead = false;
  let running: Promise<void> | null = null;
  let bundled: Promise<unknown> | null = null;
  let runningVersion: string | null | undefined;
  let health: CatalogHealth = { needsAppUpdate: false, requiredVersion: null, schemaTooNew: false, unreadableItems: 0, fetchFailed: false };
  const listeners = new Set<(health: CatalogHealth) => void>();

  const setHealth = (patch: Partial<CatalogHealth>) => {
    const next = { ...health, ...patch };
    const changed = (Object.keys(next) as (keyof CatalogHealth)[]).some((key) => next[key] !== health[key]);
    health = next;
    if (changed) for (const listener of listeners) listener(health);
  };

  const builtIn = (): Promise<unknown> => {
    bundled ??= deps.bundled().catch((error: unknown) => {
      bundled = null;
      throw error;
    });
    return bundled;
  };

  const version = async (): Promise<string | null> => {
    if (runningVersion === undefined) runningVersion = await deps.version();
    return runningVersion;
  };

  const step = async (force: boolean): Promise<void> => {
    const cache = deps.cache();
    const current = version();
    if (!cacheRead) {
      cacheRead = true;
      const stored = await cache.load().catch(() => CACHE_DEFAULTS);
      if (stored.raw !== null && stored.raw !== undefined && adopted === null) {
        adopted = stored.raw;
        adoptedAt = stored.fetchedAt;
      }
      const required = stored.requiredAppVersion;
      const running = await current;
      if (required && (running === null || compareVersions(required, running) > 0)) setHealth({ needsAppUpdate: true, requiredVersion: required });
    }
    if (!force && adopted !== null && deps.now() - adoptedAt <= CATALOG_FRESH_MS) return;
    if (force) log.info("catálogo: descarga pedida a mano");
    const document = await deps.remote().catch(() => null);
    if (document === null || document === undefined) {
      log.warn(adopted === null ? "catálogo: la descarga falló; se usa el catálogo incluido" : "catálogo: la descarga falló; sigue el que había");
      setHealth({ fetchFailed: true });
      if (adopted === null) adopted = await builtIn().catch(() => null);
      return;
    }
    const running = await current;
    const tooNew = catalogTooNew(document);
    const required = catalogRequiresNewerApp(document, running);
    setHealth({ needsAppUpdate: tooNew || required !== null, requiredVersion: required, schemaTooNew: tooNew, fetchFailed: false });
    const age = documentAge(document);
    const stored = cache.get();
    const older = age !== null && stored.generatedAt !== null && age < stored.generatedAt;
    if (older || tooNew || required !== null) {
      if (adopted === null) adopted = await builtIn().catch(() => null);
      if (required !== null) await cache.set({ requiredAppVersion: required }).catch(() => undefined);
      return;
    }
    adopted = document;
    adoptedAt = deps.now();
    await cache
      .set({ raw: document, fetchedAt: adoptedAt, generatedAt: age ?? stored.generatedAt, requiredAppVersion: null })
      .catch((error: unknown) => log.warn(`catalog-cache: no se pudo guardar: ${String(error)}`));
  };

  const refreshCatalog = async (force = false): Promise<void> => {
    if (running !== null) {
      if (!force) return running;
      await running.catch(() => undefined);
    }
    const started = step(force).finally(() => {
      if (running === started) running = null;
    });
    running = started;
    return started;
  };

  return {
    refreshCatalog,
    async loadCatalogItems(language = "es", options: { force?: boolean } = {}): Promise<CatalogItem[]> {
      await refreshCatalog(options.force === true);
      const parsed = readCatalog(adopted, language, OFFICIAL_CATALOG_BASE);
      setHealth({ unreadableItems: parsed.dropped });
      if (parsed.items.length > 0) return parsed.items;
      const fallback = readCatalog(await builtIn().catch(() => null), language, OFFICIAL_CATALOG_BASE);
      return fallback.items.length > 0 ? fallback.items : parsed.items;
    },
    async loadExtraCatalogs(urls: readonly string[], language = "es"): Promise<{ url: string; items: CatalogItem[] }[]> {
      const distinct = [...new Set(urls)];
      return Promise.all(
        distinct.map(async (url) => {
          const document = await deps.extra(url).catch(() => null);
          return { url, items: readCatalog(document, language, url).items };
        }),
      );
    },
    catalogHealth: (): CatalogHealth => health,
    onCatalogHealth(listener: (health: CatalogHealth) => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    catalogFetchedAt: (): number => adoptedAt,
    appVersion: version,
  };
}

export type CatalogClient = ReturnType<typeof createCatalogClient>;

let shared: CatalogClient | null = null;

// The page's one client, shared by every catalog view and the palette.
export function catalogClient(): CatalogClient {
  shared ??= createCatalogClient();
  return shared;
}
