import { beforeEach, expect, it, vi } from "vitest";
import type { CatalogItem, WidgetItem } from "../../widgets/catalog-model";

// The installer answers per URL; the fresh catalog is what the test sets.
const host = vi.hoisted(() => ({
  installs: [] as string[],
  failures: new Map<string, string>(),
  fresh: [] as unknown[],
}));
vi.mock("../../commands/catalog", () => ({
  pluginInstall: async (request: { url: string }) => {
    host.installs.push(request.url);
    const failure = host.failures.get(request.url);
    if (failure !== undefined) throw new Error(failure);
  },
}));
vi.mock("../../widgets/catalog-client", () => ({
  catalogClient: () => ({ loadCatalogItems: async () => host.fresh }),
}));
vi.mock("../../widgets/plugin-manifest", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../widgets/plugin-manifest")>()),
  pluginHostActions: () => ({ loadInstalledPlugin: async () => ({ version: host.installs.length === 1 ? "1.0.0" : "1.1.0" }) }),
}));

const { installFromCatalog } = await import("./install");

const entry = (extra: Partial<WidgetItem> = {}): WidgetItem => ({
  kind: "widget",
  id: "beta",
  name: "Beta",
  tags: [],
  namesOther: [],
  descriptionsOther: [],
  pricing: "free",
  version: "1.0.0",
  minHostApi: "0.24.0",
  url: "https://x.example/beta-1.0.0.zip",
  sha256: "aa",
  sig: "s",
  ...extra,
});
const newer = entry({ version: "1.1.0", url: "https://x.example/beta-1.1.0.zip", sha256: "bb" });

beforeEach(() => {
  host.installs = [];
  host.failures.clear();
  host.fresh = [];
});

it("installs the entry it was given when it works", async () => {
  host.fresh = [newer];
  expect(await installFromCatalog(entry(), "0.309.0")).toEqual({ id: "beta", version: "1.0.0", refreshed: false });
  expect(host.installs).toEqual([entry().url]);
});

it("retries once with the fresh entry when the old one's file is gone or changed", async () => {
  host.failures.set(entry().url, "descarga falló: HTTP 404 Not Found");
  host.fresh = [{ ...newer, id: "other" }, newer];
  expect(await installFromCatalog(entry(), "0.309.0")).toEqual({ id: "beta", version: "1.1.0", refreshed: true });
  expect(host.installs).toEqual([entry().url, newer.url]);
});

it.each([
  // why no retry: the failure, the fresh catalog, the error the user gets
  ["the failure is not a stale entry's", "el plugin excede el tamaño máximo", [newer], "el plugin excede el tamaño máximo"],
  ["the entry left the catalog", "descarga falló: HTTP 410 Gone", [], "descarga falló: HTTP 410 Gone"],
  ["the fresh entry is the same", "sha256 no coincide (esperado a, obtenido b)", [entry()], "sha256 no coincide (esperado a, obtenido b)"],
  [
    "the fresh entry needs a newer app",
    "descarga falló: HTTP 404 Not Found",
    [{ ...newer, minAppVersion: "0.400.0" }],
    "la versión publicada de beta (v1.1.0) necesita una versión más nueva del Trovane — actualizá la app",
  ],
])("does not retry when %s", async (_case, failure, fresh, message) => {
  host.failures.set(entry().url, failure);
  host.fresh = fresh as CatalogItem[];
  await expect(installFromCatalog(entry(), "0.309.0")).rejects.toThrow(message);
  expect(host.installs).toEqual([entry().url]);
});

it("reports the fresh entry's own failure after the one retry", async () => {
  host.failures.set(entry().url, "descarga falló: HTTP 404 Not Found");
  host.failures.set(newer.url, "descarga falló: HTTP 404 Not Found");
  host.fresh = [newer];
  await expect(installFromCatalog(entry(), "0.309.0")).rejects.toThrow("HTTP 404");
  expect(host.installs).toEqual([entry().url, newer.url]);
});
