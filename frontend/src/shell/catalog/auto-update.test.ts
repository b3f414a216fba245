import { describe, expect, it } from "vitest";
import { AUTO_UPDATE_INTERVAL_MS, createAutoUpdater } from "./auto-update";
import { readCatalog, type WidgetItem } from "../../widgets/catalog-model";

const entry = (id: string, version: string, extra: Record<string, unknown> = {}) => ({
  kind: "widget",
  id,
  name: id,
  version,
  minHostApi: "0.24.0",
  url: `https://x.example/${id}.zip`,
  sha256: "a",
  sig: "s",
  ...extra,
});

const DOCUMENT = {
  version: 2,
  items: [
    entry("newer", "1.2.0"),
    entry("same", "1.0.0"),
    entry("older", "0.9.0"),
    entry("absent", "2.0.0"),
    entry("needs-app", "2.0.0", { minAppVersion: "9.0.0" }),
    entry("needs-host", "2.0.0", { minHostApi: "99.0.0" }),
    entry("no-version", "0.1.0"),
    entry("broken", "3.0.0"),
    { kind: "app", id: "companion", name: "Companion", platforms: [{ os: "linux", installerUrl: "https://x.example/c" }] },
  ],
};

const ROWS = [
  { id: "newer", manifest: { version: "1.1.9" }, origin: null },
  { id: "same", manifest: { version: "1.0.0" }, origin: null },
  { id: "older", manifest: { version: "1.0.0" }, origin: null },
  { id: "needs-app", manifest: { version: "1.0.0" }, origin: null },
  { id: "needs-host", manifest: { version: "1.0.0" }, origin: null },
  { id: "no-version", manifest: {}, origin: null },
  { id: "broken", manifest: { version: "1.0.0" }, origin: null },
  { id: "companion", manifest: { version: "1.0.0" }, origin: null },
];

function setUp(options: { disabled?: boolean; rows?: typeof ROWS } = {}) {
  const state = { now: 1_000, installed: [] as string[], forced: [] as boolean[] };
  const updater = createAutoUpdater({
    disabled: async () => options.disabled === true,
    plugins: async () => options.rows ?? ROWS,
    catalog: async (force) => {
      state.forced.push(force);
      return readCatalog(DOCUMENT, "es", "").items;
    },
    running: async () => "1.0.0",
    install: async (item: WidgetItem) => {
      if (item.id === "broken") throw new Error("http 500");
      state.installed.push(`${item.id}@${item.version}`);
      return { id: item.id, version: item.version, refreshed: false };
    },
    now: () => state.now,
  });
  return { state, updater };
}

describe("plugin auto-update", () => {
  it("installs the newer compatible entries of installed plugins, and goes on past a failure", async () => {
    const { state, updater } = setUp();
    await updater.autoUpdatePlugins(false);
    expect(state.installed).toEqual(["newer@1.2.0", "no-version@0.1.0"]);
    expect(state.forced).toEqual([false]);
  });

  it("does nothing when turned off or with no plugins installed", async () => {
    for (const options of [{ disabled: true }, { rows: [] }]) {
      const { state, updater } = setUp(options);
      await updater.autoUpdatePlugins(true);
      expect(state.installed).toEqual([]);
      expect(state.forced).toEqual([]);
    }
  });

  it("on showing, forces the first check, then waits six hours", async () => {
    const { state, updater } = setUp();
    await updater.autoUpdatePlugins(false);
    await updater.maybeAutoUpdate();
    state.now += AUTO_UPDATE_INTERVAL_MS - 1;
    await updater.maybeAutoUpdate();
    state.now += 1;
    await updater.maybeAutoUpdate();
    expect(state.forced).toEqual([false, true, true]);
  });

  it("joins a run in progress instead of starting a second", async () => {
    const { state, updater } = setUp();
    await Promise.all([updater.autoUpdatePlugins(false), updater.maybeAutoUpdate()]);
    expect(state.forced).toEqual([false]);
    expect(state.installed).toEqual(["newer@1.2.0", "no-version@0.1.0"]);
  });
});
