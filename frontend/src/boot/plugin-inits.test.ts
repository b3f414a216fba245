// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

// The layout record in memory; a write reaches the subscribers at once.
const layout = vi.hoisted(() => {
  let value: { version: number; disabledModules?: string[] } = { version: 1, disabledModules: ["beta"] };
  const listeners = new Set<(next: typeof value) => void>();
  return {
    handle: {
      get: () => value,
      load: async () => value,
      subscribe(listener: (next: typeof value) => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    disable(ids: string[]) {
      value = { ...value, disabledModules: ids };
      listeners.forEach((listener) => listener(value));
    },
  };
});
vi.mock("../shell/stores", () => ({ layoutStore: () => layout.handle }));
vi.mock("../host", async (original) => ({ ...(await original<typeof import("../host")>()), currentLabel: () => "main" }));

const row = (id: string) => ({
  id,
  manifest: { id, version: "1.0.0", minHostApi: "0.24.0", entry: "index.js", name: id, icon: "globe", category: "info", hooks: ["init"] },
  origin: { channel: "local", signature: null, installedAt: 1 },
});
vi.mock("../commands/plugins", () => ({
  pluginsList: async () => [row("alpha"), row("beta")],
  bundledPluginsList: async () => [],
  pluginInstallBundled: async () => "",
  pluginInstallDir: async () => "",
  pluginUninstall: async () => null,
}));

// Each bundle's init notes when it starts and when its clean-up runs.
const bundle = (id: string) =>
  `export default { Component() { return null; }, init() { window.__heard.push("${id} start"); return () => window.__heard.push("${id} stop"); } };`;
vi.mock("../widgets/plugin-manifest", async (original) => ({
  ...(await original<typeof import("../widgets/plugin-manifest")>()),
  pluginFileUrl: (id: string) => `data:text/javascript,${encodeURIComponent(bundle(id))}`,
}));

const heard: string[] = [];
(window as unknown as { __heard: string[] }).__heard = heard;

async function settled(count: number): Promise<void> {
  await vi.waitFor(() => expect(heard.length).toBeGreaterThanOrEqual(count));
}

describe("plugin inits", () => {
  it("start once their widget is enabled, stop when it is disabled and start again when it comes back", async () => {
    const host = await import("./plugins");
    host.watchPluginInits();
    await host.loadInstalledPlugins();
    await settled(1);
    // beta is disabled at start: no init until it is enabled.
    expect(heard).toEqual(["alpha start"]);

    layout.disable(["alpha", "beta"]);
    expect(heard).toEqual(["alpha start", "alpha stop"]);

    layout.disable([]);
    expect(heard).toEqual(["alpha start", "alpha stop", "alpha start", "beta start"]);

    // Another write that leaves them enabled starts nothing twice.
    layout.disable([]);
    expect(heard).toHaveLength(4);

    // An uninstalled plugin's init stops and stays stopped.
    await host.uninstallPlugin("alpha").catch(() => undefined);
    layout.disable(["beta"]);
    layout.disable([]);
    expect(heard).toEqual(["alpha start", "alpha stop", "alpha start", "beta start", "alpha stop", "beta stop", "beta start"]);
  }, 30_000);
});
