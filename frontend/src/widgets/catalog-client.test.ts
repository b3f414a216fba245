import { describe, expect, it, vi } from "vitest";
import type { StoreHandle } from "../store";

const logged = vi.hoisted(() => [] as string[]);
vi.mock("../log", async (original) => ({
  ...(await original<typeof import("../log")>()),
  moduleLogger: () => ({
    info: (text: string) => logged.push(`info ${text}`),
    warn: (text: string) => logged.push(`warn ${text}`),
    error: (text: string) => logged.push(`error ${text}`),
    debug: () => undefined,
  }),
}));

const { CATALOG_FRESH_MS, createCatalogClient } = await import("./catalog-client");
type CatalogCache = import("./catalog-client").CatalogCache;

// A store handle over a plain value, enough for the client.
function memoryStore(initial: CatalogCache): StoreHandle<CatalogCache> & { value: CatalogCache } {
  const store = {
    name: "catalog-cache",
    value: initial,
    use: () => store.value,
    get: () => store.value,
    set: async (patch: Partial<CatalogCache>) => {
      store.value = { ...store.value, ...patch };
    },
    mutate: async (change: (current: CatalogCache) => CatalogCache) => {
      store.value = change(store.value);
    },
    setSaved: async (patch: Partial<CatalogCache>) => store.set(patch),
    ready: () => true,
    load: async () => store.value,
    subscribe: () => () => undefined,
    dispose: () => undefined,
  };
  return store;
}

const widget = (id: string) => ({
  kind: "widget",
  id,
  name: id,
  version: "1.0.0",
  minHostApi: "0.24.0",
  url: "https://x.example/a.zip",
  sha256: "a",
  sig: "s",
});
const BUILT_IN = { version: 2, items: [widget("built-in")] };
const EMPTY_CACHE: CatalogCache = { fetchedAt: 0, raw: null, generatedAt: null, requiredAppVersion: null };

function setUp(answers: unknown[], cache: CatalogCache = EMPTY_CACHE) {
  const store = memoryStore(cache);
  let now = 1_000_000;
  let fetches = 0;
  const client = createCatalogClient({
    remote: async () => {
      fetches++;
      return answers.shift() ?? null;
    },
    bundled: async () => BUILT_IN,
    extra: async () => null,
    cache: () => store,
    version: async () => "0.309.0",
    now: () => now,
  });
  return { client, store, fetches: () => fetches, advance: (ms: number) => (now += ms) };
}

const ids = (items: { id: string }[]) => items.map((item) => item.id);

describe("catalog client", () => {
  it("fetches once within 12 hours, again after them and whenever forced", async () => {
    const run = setUp([
      { version: 2, items: [widget("a")] },
      { version: 2, items: [widget("b")] },
      { version: 2, items: [widget("c")] },
    ]);
    expect(ids(await run.client.loadCatalogItems())).toEqual(["a"]);
    expect(ids(await run.client.loadCatalogItems())).toEqual(["a"]);
    expect(run.fetches()).toBe(1);
    expect(ids(await run.client.loadCatalogItems("es", { force: true }))).toEqual(["b"]);
    run.advance(CATALOG_FRESH_MS + 1);
    expect(ids(await run.client.loadCatalogItems())).toEqual(["c"]);
    expect(run.fetches()).toBe(3);
    expect(run.store.value.raw).toEqual({ version: 2, items: [widget("c")] });
  });

  it.each([
    ["older than the cached one", { version: 2, generatedAt: 5, items: [widget("new")] }, { schemaTooNew: false, needsAppUpdate: false }, null],
    ["of a newer format", { version: 3, items: [widget("new")] }, { schemaTooNew: true, needsAppUpdate: true }, null],
    ["for a newer app", { version: 2, minAppVersion: "0.400.0", items: [widget("new")] }, { needsAppUpdate: true, requiredVersion: "0.400.0" }, "0.400.0"],
  ])("keeps the cached document against one %s", async (_name, document, health, required) => {
    const cached = { version: 2, generatedAt: 10, items: [widget("cached")] };
    const run = setUp([document], { fetchedAt: 1, raw: cached, generatedAt: 10, requiredAppVersion: null });
    expect(ids(await run.client.loadCatalogItems("es", { force: true }))).toEqual(["cached"]);
    expect(run.fetches()).toBe(1);
    expect(run.client.catalogHealth()).toMatchObject({ ...health, fetchFailed: false });
    expect(run.store.value.raw).toEqual(cached);
    expect(run.store.value.requiredAppVersion).toBe(required);
  });

  it("logs a refresh asked by hand and each failed download", async () => {
    logged.length = 0;
    const run = setUp([{ version: 2, items: [widget("a")] }, null]);
    await run.client.loadCatalogItems();
    expect(logged).toEqual([]);
    expect(ids(await run.client.loadCatalogItems("es", { force: true }))).toEqual(["a"]);
    expect(logged).toEqual(["info catálogo: descarga pedida a mano", "warn catálogo: la descarga falló; sigue el que había"]);
  });

  it("falls back to the built-in document and reports the failed fetch", async () => {
    const run = setUp([null]);
    expect(ids(await run.client.loadCatalogItems())).toEqual(["built-in"]);
    expect(run.client.catalogHealth().fetchFailed).toBe(true);
    expect(run.store.value.raw).toBeNull();
  });

  it("counts unreadable entries and answers the built-in items when none is left", async () => {
    const run = setUp([{ version: 2, items: [{ kind: "widget", id: "Bad" }, 7] }]);
    expect(ids(await run.client.loadCatalogItems())).toEqual(["built-in"]);
    expect(run.client.catalogHealth().unreadableItems).toBe(2);
  });
});
