// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

const logged: string[] = [];
vi.mock("../log", async (original) => ({
  ...(await original<typeof import("../log")>()),
  moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: (message: string) => logged.push(message) }),
}));

const manifest = (id: string, hooks: string[]) => ({
  id,
  manifest: { id, version: "1.0.0", minHostApi: "0.24.0", entry: "index.js", name: id, icon: "globe", category: "info", hooks },
  origin: { channel: "local", signature: null, installedAt: 1 },
});

vi.mock("../commands/plugins", () => ({
  pluginsList: async () => [
    manifest("alpha", ["agentActions"]),
    manifest("beta", []),
    manifest("gamma", ["agentActions"]),
    { ...manifest("world-clock", []), manifest: { ...manifest("world-clock", []).manifest, name: { es: "Reloj mundial", en: "World clock" } } },
  ],
  bundledPluginsList: async () => [],
  pluginInstallBundled: async () => "",
  pluginInstallDir: async () => "",
  pluginUninstall: async () => null,
}));

// alpha's bundle brings an action; gamma's throws while it is evaluated.
const BUNDLES: Record<string, string> = {
  alpha:
    "export default { Component() { return null; }, agentActions: [{ name: 'alpha_ping', description: 'ping', inputSchema: { type: 'object' }, handler: async () => 'pong' }] };",
  gamma: "throw new Error('broken bundle');",
};
vi.mock("../widgets/plugin-manifest", async (original) => ({
  ...(await original<typeof import("../widgets/plugin-manifest")>()),
  pluginFileUrl: (id: string) => `data:text/javascript,${encodeURIComponent(BUNDLES[id] ?? "")}`,
}));

describe("plugin host", () => {
  it("loads the plugins that declare agent actions one after another and logs each that fails", async () => {
    const host = await import("./plugins");
    await host.loadInstalledPlugins();
    logged.length = 0;
    expect(await host.loadPluginsWithAgentActions()).toEqual(["alpha", "gamma"]);
    expect(logged).toHaveLength(1);
    expect(logged[0]).toMatch(/^plugin gamma: declara agentActions pero su bundle no cargó: Error: broken bundle/);
    const { registry } = await import("../widgets");
    const modules = new Map(registry.getAll().map((module) => [module.id, module]));
    expect(modules.get("alpha")?.agentActions?.map((action) => action.name)).toEqual(["alpha_ping"]);
    expect(modules.get("alpha")?.ensureLoaded).toBeUndefined();
    expect(modules.get("beta")?.ensureLoaded).toBeDefined();
    expect(modules.get("gamma")?.agentActions).toBeUndefined();
    // The first import of the plugin host transforms much of the front end,
    // which takes a while on a loaded machine.
  }, 30_000);

  // The popover, the palette and the window header draw a plugin's name
  // through moduleName and windowTitle.
  it.each([
    ["es", "Reloj mundial"],
    ["en", "World clock"],
    ["fr", "World clock"],
    ["ja", "World clock"],
  ] as const)(
    "names a plugin that gives its name per language in %s as %j",
    async (code, shown) => {
      const host = await import("./plugins");
      await host.loadInstalledPlugins();
      const { registry } = await import("../widgets");
      const { createTranslator, moduleName, windowTitle } = await import("../i18n");
      const module = registry.getAll().find((candidate) => candidate.id === "world-clock");
      if (module === undefined) throw new Error("world-clock not registered");
      const { t } = createTranslator(code, false);
      expect([moduleName(module, t), windowTitle(module, t)]).toEqual([shown, shown]);
    },
    30_000,
  );
});
