// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { readByPlugin } from "./plugin-scope";

vi.mock("../commands/plugins", () => ({
  pluginsList: async () => [
    {
      id: "acme",
      manifest: { id: "acme", version: "1.0.0", minHostApi: "0.24.0", entry: "index.js", name: "Acme", icon: "globe", category: "info" },
      origin: { channel: "local", signature: null, installedAt: 1 },
    },
  ],
  bundledPluginsList: async () => [],
  pluginInstallBundled: async () => "",
  pluginInstallDir: async () => "",
  pluginUninstall: async () => null,
}));

// The bundle takes its asset address while it is evaluated, then waits for
// the test before it ends, so the test reads the SDK while the import runs.
const BUNDLE = [
  "const sdk = window.__TROVANE__;",
  "window.__probe.early = sdk.assetUrl('assets/a.png');",
  "window.__probe.reached();",
  "await window.__probe.gate;",
  "export default { Component() { return null; } };",
].join("\n");
vi.mock("../widgets/plugin-manifest", async (original) => ({
  ...(await original<typeof import("../widgets/plugin-manifest")>()),
  pluginFileUrl: () => `data:text/javascript,${encodeURIComponent(BUNDLE)}`,
}));

const GLOBAL_ERROR = 'assetUrl("x.png"): solo existe en el SDK escopeado de un plugin instalado';

describe("the plugin SDK while a plugin loads", () => {
  it.each([
    ["V8, read by the plugin", "Error\n    at Object.get (http://h/assets/boot.js:1:10)\n    at http://h/plugin/acme/index.js?v=1.0.0:3:20", true],
    ["V8, read by the host", "Error\n    at Object.get (http://h/assets/boot.js:1:10)\n    at render (http://h/assets/main.js:9:4)", false],
    ["JavaScriptCore, read by the plugin", "get@http://h/assets/boot.js:1:10\nmodule code@http://h/plugin/acme/index.js?v=1.0.0:3:20", true],
    ["JavaScriptCore, another plugin's view", "get@http://h/assets/boot.js:1:10\nView@http://h/plugin/other/index.js?v=2.0.0:7:1", false],
    ["a stack without places", "Error\n    at Object.get (native)", null],
  ])("tells who read it: %s", (_name, stack, plugin) => {
    expect(readByPlugin(stack, "http://h/plugin/acme/index.js?v=1.0.0", "http://h/plugin/acme/")).toBe(plugin);
  });

  it("gives the plugin's code its scoped assetUrl while the global one keeps throwing", async () => {
    const { installPluginSdk } = await import("./plugin-sdk");
    const global = installPluginSdk();
    let open = () => undefined as void;
    let reached = () => undefined as void;
    const probe = {
      early: "",
      gate: new Promise<void>((resolve) => (open = resolve)),
      reached: () => reached(),
    };
    (window as unknown as { __probe: typeof probe }).__probe = probe;
    const evaluated = new Promise<void>((resolve) => (reached = resolve));
    const host = await import("./plugins");
    const loading = host.loadInstalledPlugins();
    await evaluated;
    expect(probe.early).toMatch(/\/plugin\/acme\/assets\/a\.png\?v=1\.0\.0$/);
    // Mid-import, code other than the plugin's still reads the window's own object.
    expect(window.__TROVANE__).toBe(global);
    expect(() => (window.__TROVANE__!.assetUrl as (path: string) => string)("x.png")).toThrow(GLOBAL_ERROR);
    open();
    await loading;
    expect(window.__TROVANE__).toBe(global);
    expect(() => (global.assetUrl as (path: string) => string)("x.png")).toThrow(GLOBAL_ERROR);
  }, 30_000);
});
