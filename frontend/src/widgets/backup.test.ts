import { describe, expect, it, vi } from "vitest";
import type { ExportEntry } from "../commands/widgets";
import { StoreClient } from "../store";
import { FakeHost } from "../store/fake-host.test-support";
import { backupFixture as fixture } from "./backup.test-support";
import { applyBackup, backupFileName, BUNDLE_KIND, checkBundle, exportWidgetData, readBackup, type BackupDeps } from "./backup";
import { buildWidgetMenu, type WidgetMenuState } from "./widget-menu";

const PROFILE = "p-abc123";

// A profile other than the default, so profile and global stores live in different folders.
function profileHost(): FakeHost {
  const host = new FakeHost();
  host.writeFile("config/device.json", { activeProfile: PROFILE });
  host.writeFile("config/profiles.json", { profiles: [{ id: "default" }, { id: PROFILE }] });
  return host;
}

// What widget_data_export answers: the widget's files of both folders, caches left out.
function exportFrom(host: FakeHost) {
  return async (widgetId: string, globalStores: string[]): Promise<ExportEntry[]> => {
    const entries: ExportEntry[] = [];
    for (const [path, file] of host.files) {
      const match = /^(?:config|profiles\/[^/]+)\/(.+)\.json$/.exec(path);
      if (!match || !("data" in file)) continue;
      const name = match[1]!;
      const own = path.startsWith("profiles/") && name.split(".")[0] === widgetId && !name.endsWith(".cache");
      if (own || (path.startsWith("config/") && globalStores.includes(name))) entries.push({ name, data: file.data });
    }
    return entries.sort((a, b) => a.name.localeCompare(b.name));
  };
}

function depsOver(host: FakeHost, overrides: Partial<BackupDeps> = {}) {
  const client = new StoreClient(host.deps("main"));
  const saved: { name: string; ext: string; contents: string }[] = [];
  const deps: BackupDeps = {
    widgetDataExport: exportFrom(host),
    saveDownload: vi.fn(async (name: string, ext: string, contents: string): Promise<string> => {
      saved.push({ name, ext, contents });
      return `/home/u/Downloads/${name}.${ext}`;
    }),
    openPath: vi.fn(async () => undefined),
    appVersion: async () => "1.4.0",
    pickFile: async () => "/home/u/Downloads/picked.json",
    readTextFile: async () => saved.at(-1)?.contents ?? "",
    importStores: (entries, globalStores) => client.importStoresData(entries, globalStores),
    globalStoreNames: () => client.globalStoreNames(),
    now: () => new Date(2026, 2, 5, 9, 30),
    ...overrides,
  };
  return { deps, saved, client };
}

const bundle = (extra: Record<string, unknown>) =>
  JSON.stringify({ kind: BUNDLE_KIND, version: 1, widget: "tasks", exportedAt: "2026-03-05T08:30:00.000Z", ...extra });

describe("backup bundle check", () => {
  it.each([
    ["a corrupt file", "{ not json", { ok: false, reason: "not-json" }],
    ["an array", "[1]", { ok: false, reason: "not-a-bundle" }],
    ["another kind", JSON.stringify({ kind: "x", version: 1, widget: "tasks", files: {} }), { ok: false, reason: "not-a-bundle" }],
    ["a version that is no number", bundle({ version: "1", files: { "tasks.data": {} } }), { ok: false, reason: "not-a-bundle" }],
    ["a newer version, valid otherwise", bundle({ version: 2, files: { "tasks.data": {} } }), { ok: false, reason: "future-version" }],
    ["no widget", bundle({ widget: "", files: { "tasks.data": {} } }), { ok: false, reason: "not-a-bundle" }],
    [
      "a foreign file: another widget's bundle",
      bundle({ widget: "notes", files: { "notes.data": {} } }),
      { ok: false, reason: "other-widget", widget: "notes" },
    ],
    ["files that are no object", bundle({ files: [] }), { ok: false, reason: "not-a-bundle" }],
    ["another widget's store inside", bundle({ files: { "tasks.data": {}, "notes.data": {} } }), { ok: false, reason: "foreign-store", store: "notes.data" }],
    ["a path as a store name", bundle({ files: { "tasks/../app.config": {} } }), { ok: false, reason: "foreign-store", store: "tasks/../app.config" }],
    ["only a cache", bundle({ files: { "tasks.cache": { entries: {} } } }), { ok: false, reason: "empty" }],
  ])("refuses %s", (_case, text, expected) => {
    expect(checkBundle(text, "tasks")).toEqual(expected);
  });

  it("accepts the widget's own stores and passes over its caches", () => {
    const checked = checkBundle(bundle({ app: "1.4.0", files: { "tasks.data": { a: 1 }, "tasks.feed.cache": 5, tasks: { b: 2 } } }), "tasks");
    expect(checked).toMatchObject({ ok: true, stores: ["tasks.data", "tasks"], bundle: { app: "1.4.0", widget: "tasks" } });
  });

  // Export keeps whatever "data" a store holds; restore takes all of it back.
  it.each([[[1]], [null], ["text"], [0]])("accepts a store whose data is %j", (data) => {
    expect(checkBundle(bundle({ files: { "tasks.data": data } }), "tasks")).toMatchObject({ ok: true, stores: ["tasks.data"] });
  });

  it("names the file after the widget and the local date", () => {
    expect(backupFileName("tasks", new Date(2026, 0, 9, 23, 59))).toBe("trovane-tasks-2026-01-09");
  });
});

describe("backup round trip", () => {
  it("exports the widget's stores and imports them into a fresh profile, each in its scope", async () => {
    const source = profileHost();
    source.writeFile(`profiles/${PROFILE}/fixture.data.json`, { items: ["a", "b"] });
    source.writeFile(`profiles/${PROFILE}/fixture.cache.json`, { entries: { x: 1 } });
    source.writeFile(`profiles/${PROFILE}/other.data.json`, { secret: true });
    source.writeFile("config/fixture.prefs.json", { sort: "due" });
    const exporting = depsOver(source);

    const exported = await exportWidgetData(fixture, exporting.deps);

    expect(exported).toEqual({ kind: "saved", path: "/home/u/Downloads/trovane-fixture-2026-03-05.json", files: 2 });
    expect(exporting.deps.openPath).toHaveBeenCalledWith("/home/u/Downloads/trovane-fixture-2026-03-05.json");
    const text = exporting.saved[0]!.contents;
    expect(exporting.saved.map(({ name, ext }) => [name, ext])).toEqual([["trovane-fixture-2026-03-05", "json"]]);
    expect(text.endsWith("}\n")).toBe(true);
    expect(JSON.parse(text)).toEqual({
      kind: BUNDLE_KIND,
      version: 1,
      widget: "fixture",
      app: "1.4.0",
      exportedAt: new Date(2026, 2, 5, 9, 30).toISOString(),
      files: { "fixture.data": { items: ["a", "b"] }, "fixture.prefs": { sort: "due" } },
    });

    const target = profileHost();
    target.writeFile(`profiles/${PROFILE}/fixture.data.json`, { items: ["old"] });
    const importing = depsOver(target, { readTextFile: async () => text });
    const read = await readBackup(fixture, importing.deps);
    expect(read).toMatchObject({ kind: "ready", stores: ["fixture.data", "fixture.prefs"] });
    if (read.kind !== "ready") return;
    expect(await applyBackup(fixture, read.bundle, read.stores, importing.deps)).toEqual({ kind: "done", files: 2 });
    expect(target.fileData(`profiles/${PROFILE}/fixture.data.json`)).toEqual({ items: ["a", "b"] });
    expect(target.fileData("config/fixture.prefs.json")).toEqual({ sort: "due" });
    expect(target.files.has(`profiles/${PROFILE}/fixture.prefs.json`)).toBe(false);
  });

  it.each([
    ["a corrupt file", '{"kind": ', { kind: "rejected", reason: "not-json" }],
    ["a foreign file", bundle({ files: { "tasks.data": {} } }), { kind: "rejected", reason: "other-widget", widget: "tasks" }],
  ])("%s is refused before anything is written", async (_case, text, expected) => {
    const host = profileHost();
    host.writeFile(`profiles/${PROFILE}/fixture.data.json`, { items: ["mine"] });
    const { deps } = depsOver(host, { readTextFile: async () => text });
    expect(await readBackup(fixture, deps)).toEqual(expected);
    expect(host.saves).toEqual([]);
  });

  it("a widget that never saved anything writes no file", async () => {
    const { deps, saved } = depsOver(profileHost());
    expect(await exportWidgetData(fixture, deps)).toEqual({ kind: "empty" });
    expect(saved).toEqual([]);
  });

  it("a save that fails is the export's error and opens nothing", async () => {
    const host = profileHost();
    host.writeFile(`profiles/${PROFILE}/fixture.data.json`, { items: ["a"] });
    const { deps } = depsOver(host, {
      saveDownload: vi.fn(async (): Promise<string> => {
        throw "No se pudo resolver el home.";
      }),
    });
    expect(await exportWidgetData(fixture, deps)).toEqual({ kind: "failed", error: "No se pudo resolver el home." });
    expect(deps.saveDownload).toHaveBeenCalledWith("trovane-fixture-2026-03-05", "json", expect.stringContaining('"kind": "quorvantel-trovane-widget-data"'));
    expect(deps.openPath).not.toHaveBeenCalled();
  });

  it("a cancelled pick and an unreadable file say so", async () => {
    const host = profileHost();
    expect(await readBackup(fixture, depsOver(host, { pickFile: async () => null }).deps)).toEqual({ kind: "cancelled" });
    const unreadable = depsOver(host, {
      readTextFile: async () => {
        throw "El archivo no es texto UTF-8.";
      },
    });
    expect(await readBackup(fixture, unreadable.deps)).toEqual({ kind: "failed", error: "El archivo no es texto UTF-8." });
  });

  it("an import with a store that cannot be written in the middle writes none and names it", async () => {
    const host = profileHost();
    host.writeFile(`profiles/${PROFILE}/fixture.data.json`, { items: ["mine"] });
    host.failingSaves.add(`profiles/${PROFILE}/fixture.view.json`);
    const { deps, client } = depsOver(host);
    const open = client.createStore("fixture.data", { items: [] as string[] });
    await open.load();
    const files = { "fixture.data": { items: ["backup"] }, "fixture.new": { n: 1 }, "fixture.view": { zoom: 2 } };
    const checked = checkBundle(JSON.stringify({ kind: BUNDLE_KIND, version: 1, widget: "fixture", exportedAt: "", files }), "fixture");
    if (!checked.ok) throw new Error("the bundle is valid");

    const outcome = await applyBackup(fixture, checked.bundle, checked.stores, deps);

    expect(outcome).toEqual({ kind: "failed", error: `profiles/${PROFILE}/fixture.view.json: disk full` });
    // Not one file was touched: nothing was written and put back afterwards.
    expect(host.saves).toEqual([]);
    expect(host.fileData(`profiles/${PROFILE}/fixture.data.json`)).toEqual({ items: ["mine"] });
    expect(host.fileData(`profiles/${PROFILE}/fixture.new.json`)).toBeUndefined();
    expect(open.get()).toEqual({ items: ["mine"] });
  });
});

describe("widget menu's data entries", () => {
  const state: WidgetMenuState = {
    collapsible: true,
    collapsed: false,
    collapsibleCount: 1,
    allCollapsed: false,
    index: 0,
    count: 1,
    inWindow: false,
    poppedOut: false,
    canUndo: false,
    canRedo: false,
    moved: false,
    mcpExposed: false,
    desktop: true,
  };
  const text = { t: (key: string) => key, tn: (key: string) => key };
  const actions = new Proxy({}, { get: () => vi.fn() }) as Parameters<typeof buildWidgetMenu>[2];

  it.each([
    ["declares stores", fixture, true],
    ["keeps no data", { ...fixture, stores: undefined }, false],
    ["declares an empty list", { ...fixture, stores: [] }, false],
  ])("a widget that %s has the data submenu: %s", (_case, module, present) => {
    const keys = buildWidgetMenu(module, state, actions, text).map((entry) => (entry === "separator" ? "---" : entry.key));
    expect(keys.includes("data")).toBe(present);
  });
});
