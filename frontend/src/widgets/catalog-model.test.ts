import { describe, expect, it } from "vitest";
import { compareVersions } from "./plugin-manifest";
import {
  catalogRequiresNewerApp,
  catalogScore,
  catalogTooNew,
  isOlderThanInstalled,
  isUpdatable,
  itemCompatibility,
  looksStale,
  matchesInterests,
  mergeCatalogs,
  orderItems,
  readCatalog,
  readTags,
  type WidgetItem,
} from "./catalog-model";

const BASE = "https://catalog.example/trovane/catalog.json";

function widget(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { kind: "widget", id: "beta", name: "Beta", version: "1.0.0", minHostApi: "0.24.0", url: "https://x.example/b.zip", sha256: "ab", sig: "s", ...extra };
}

function readOne(entry: Record<string, unknown>, language = "es") {
  return readCatalog({ version: 2, items: [entry] }, language, BASE);
}

describe("catalog reader", () => {
  it.each([
    ["an upper-case id", widget({ id: "Beta" }), 0],
    ["an underscore in the id", widget({ id: "be_ta" }), 0],
    ["http on another host", widget({ url: "http://x.example/b.zip" }), 0],
    ["http on localhost", widget({ url: "http://localhost:8080/b.zip" }), 1],
    ["an empty sig", widget({ sig: "" }), 0],
    ["no name", widget({ name: undefined }), 0],
    ["an app with only an http installer", { kind: "app", id: "a", name: "A", platforms: [{ os: "linux", installerUrl: "http://a.example/" }] }, 0],
    ["an app with an https installer", { kind: "app", id: "a", name: "A", platforms: [{ os: "linux", installerUrl: "https://a.example/" }] }, 1],
  ])("keeps or drops %s", (_name, entry, kept) => {
    const parsed = readOne(entry);
    expect(parsed.items.length).toBe(kept);
    expect(parsed.dropped).toBe(1 - kept);
  });

  it("reads tools when items is not a list, and items when both are", () => {
    expect(readCatalog({ version: 1, tools: [widget()] }, "es", BASE).items).toHaveLength(1);
    expect(readCatalog({ items: [], tools: [widget()] }, "es", BASE).items).toHaveLength(0);
    expect(readCatalog([widget()], "es", BASE).items).toHaveLength(0);
  });

  it.each([
    ["fr", { es: "Hola", en: "Hello" }, "Hello"],
    ["es", { en: "Hello" }, "Hello"],
    ["en", { es: "Hola", en: "Hello" }, "Hello"],
    ["pt", { es: "Hola" }, "Hola"],
  ])("picks the %s name from %j", (language, nameLocalized, expected) => {
    expect(readOne(widget({ nameLocalized }), language).items[0]?.name).toBe(expected);
  });

  it("keeps eight valid tags, lower-cased, without duplicates", () => {
    expect(readTags(["a", "B", "b", "two words", "x--y", "z".repeat(33), "c", "d", "e", "f", "g", "h", "i"])).toEqual(["a", "b", "c", "d", "e", "f", "g", "h"]);
  });

  it("keeps an app without its http website and resolves relative pictures against the document", () => {
    const app = readOne({ kind: "app", id: "a", name: "A", website: "http://a.example/", platforms: [{ os: "linux", installerUrl: "https://a.example/" }] })
      .items[0];
    expect(app).toMatchObject({ kind: "app" });
    expect(app && "website" in app).toBe(false);
    const shot = readOne(widget({ media: { screenshot: "shots/b.png" } })).items[0] as WidgetItem;
    expect(shot.media?.screenshot).toBe("https://catalog.example/trovane/shots/b.png");
    const local = readOne(widget({ media: { screenshot: "http://192.168.1.5/b.png" } })).items[0] as WidgetItem;
    expect(local.media).toBeUndefined();
  });
});

describe("versions and compatibility", () => {
  it.each([
    ["1.2.3-beta", "1.2.3", 0],
    ["1.10", "1.9", 1],
    ["2", "2.0.0", 0],
  ])("%s against %s", (a, b, expected) => expect(compareVersions(a, b)).toBe(expected));

  it.each([
    [{ minHostApi: "0.24.0" }, "0.309.0", { ok: true }],
    [{ minHostApi: "0.24.1" }, "0.309.0", { ok: false, reason: "hostApi", required: "0.24.1" }],
    [{ minHostApi: "1.0.0" }, "0.309.0", { ok: false, reason: "hostApi", required: "1.0.0" }],
    [{ minAppVersion: "0.310.0" }, "0.309.0", { ok: false, reason: "app", required: "0.310.0" }],
    [{ minAppVersion: "0.310.0" }, null, { ok: true }],
  ])("item %j under app %s", (extra, running, expected) => {
    const item = readOne(widget(extra)).items[0] as WidgetItem;
    expect(itemCompatibility(item, running)).toEqual(expected);
  });

  it("offers an update only for a newer version, and shows an older one as older", () => {
    const item = readOne(widget({ version: "1.0.0" })).items[0] as WidgetItem;
    expect(isUpdatable(item, "0.9.0", "0.309.0")).toBe(true);
    expect(isUpdatable(item, "2.0.0", "0.309.0")).toBe(false);
    expect(isOlderThanInstalled(item, "2.0.0")).toBe(true);
    expect(isOlderThanInstalled(item, "1.0.0")).toBe(false);
    expect(isOlderThanInstalled(item, null)).toBe(false);
  });

  it("flags documents too new or for a newer app", () => {
    expect(catalogTooNew({ version: 3 })).toBe(true);
    expect(catalogTooNew({ version: 2 })).toBe(false);
    expect(catalogRequiresNewerApp({ minAppVersion: "0.310.0" }, "0.309.0")).toBe("0.310.0");
    expect(catalogRequiresNewerApp({ minAppVersion: " " }, "0.309.0")).toBeNull();
  });
});

describe("merging, order and search", () => {
  it("keeps the official item of an id and orders keyless items last, later first", () => {
    const official = readCatalog({ items: [widget({ id: "a" }), widget({ id: "b" })] }, "es", BASE).items;
    const extra = readCatalog({ items: [widget({ id: "a", name: "Other" }), widget({ id: "c" })] }, "es", BASE).items;
    const merged = mergeCatalogs(official, [{ url: "https://more.example/c.json", items: extra }]);
    expect(merged.map((row) => [row.item.id, row.sourceUrl])).toEqual([
      ["a", undefined],
      ["b", undefined],
      ["c", "https://more.example/c.json"],
    ]);
    const ordered = orderItems([{ id: "x" }, { id: "y", order: 2 }, { id: "z" }, { id: "w", order: 1 }], (item) => item.order);
    expect(ordered.map((item) => item.id)).toEqual(["w", "y", "z", "x"]);
  });

  it.each([
    ["world clock", 120],
    ["clock world", 60],
    ["   ", 1],
    ["zzz", 0],
  ])("scores %j against the name World Clock", (query, expected) => {
    const item = readOne(widget({ name: "World Clock" })).items[0] as WidgetItem;
    expect(catalogScore(item, query)).toBeCloseTo(expected);
  });

  it.each([
    ["descarga falló: HTTP 404 Not Found", true],
    ["descarga falló: HTTP 410 Gone", true],
    ["sha256 no coincide (esperado a, obtenido b)", true],
    ["descarga falló: HTTP 4040", false],
    ["el plugin excede el tamaño máximo", false],
  ])("%j says the entry is stale: %s", (text, stale) => expect(looksStale(text)).toBe(stale));
});

describe("interests", () => {
  it.each([
    [["git"], [], true],
    [["git"], ["dev"], true],
    [["git"], ["fun", "media"], false],
    [["games", "time"], ["fun", "media"], true],
    [[], ["system"], false],
  ] as const)("tags %j under %j pass: %s", (tags, chosen, passes) => {
    expect(matchesInterests(tags, new Set(chosen))).toBe(passes);
  });
});
