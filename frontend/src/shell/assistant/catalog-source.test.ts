import { describe, expect, it } from "vitest";
import { mergeCatalogs, readCatalog } from "../../widgets/catalog-model";
import type { WidgetModule } from "../../widgets/types";
import { installableSummary } from "./actions";
import { createCatalogSource } from "./catalog-source";

const widget = (id: string, version: string, extra: Record<string, unknown> = {}) => ({
  kind: "widget",
  id,
  name: { es: `${id} es`, en: `${id} en` },
  version,
  minHostApi: "0.24.0",
  url: `https://x.example/${id}.zip`,
  sha256: `sha-${id}`,
  sig: `sig-${id}`,
  ...extra,
});
const OFFICIAL = {
  version: 2,
  items: [
    widget("tasks", "1.0.0"),
    widget("clock", "2.1.0", { tags: ["Time"] }),
    { kind: "app", id: "companion", name: "Companion", platforms: [{ os: "linux", installerUrl: "https://x.example/c" }] },
  ],
};
const EXTRA_URL = "https://mine.example/catalog.json";
const EXTRA = { items: [widget("clock", "9.0.0"), widget("weather", "0.3.0")] };

function source(urls: string[] = [EXTRA_URL]) {
  const asked: string[][] = [];
  const catalog = createCatalogSource({
    language: () => "en",
    urls: () => urls,
    official: async (language) => readCatalog(OFFICIAL, language, "").items,
    extras: async (list, language) => {
      asked.push([...list]);
      return list.map((url) => ({ url, items: readCatalog(url === EXTRA_URL ? EXTRA : null, language, url).items }));
    },
    merge: mergeCatalogs,
  });
  return { catalog, asked };
}

describe("the assistant's catalog", () => {
  it("lists the official widgets then the user's, each id once, with their source and signed package", async () => {
    const rows = await source().catalog.catalog();
    expect(rows.map((row) => [row.id, row.version, row.source ?? "official"])).toEqual([
      ["tasks", "1.0.0", "official"],
      ["clock", "2.1.0", "official"],
      ["weather", "0.3.0", EXTRA_URL],
    ]);
    expect(rows[1]).toMatchObject({ name: "clock en", otherNames: ["clock es"], tags: ["time"], sha256: "sha-clock", signature: "sig-clock" });
  });

  it("gives the bridge the catalog widgets that are not installed", async () => {
    const modules = [{ id: "tasks" }, { id: "notes" }] as WidgetModule[];
    const info = await installableSummary({ catalog: source().catalog.catalog, modules: () => modules });
    expect(info).toEqual({
      installable: [
        { id: "clock", name: "clock en", version: "2.1.0" },
        { id: "weather", name: "weather en", version: "0.3.0" },
      ],
      registered: ["tasks", "notes"],
    });
  });

  it("finds the full entry an install needs, reading the catalogs when none was listed yet", async () => {
    const { catalog, asked } = source();
    expect(await catalog.entry("weather")).toMatchObject({ kind: "widget", url: "https://x.example/weather.zip", minHostApi: "0.24.0" });
    await expect(catalog.entry("companion")).rejects.toThrow("No catalog widget with id: companion. See shell_catalog_list.");
    expect(asked).toHaveLength(2);
  });
});
