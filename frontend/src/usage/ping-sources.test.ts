import { afterEach, describe, expect, it, vi } from "vitest";

let config: Record<string, unknown> = {};
vi.mock("../records", () => ({
  appConfigStore: () => ({ get: () => config, load: () => Promise.resolve(config) }),
  configLanguage: (value: { language?: string }) => value.language || "auto",
  deviceStore: () => ({}),
}));
vi.mock("../commands/system", () => ({ telemetrySend: () => Promise.resolve() }));
vi.mock("../host/services", () => ({ appVersion: vi.fn(), osPlatform: () => Promise.resolve("linux"), osVersion: vi.fn() }));
vi.mock("../store", () => ({ createStore: () => ({}) }));
vi.mock("../commands/plugins", () => ({
  pluginsList: () =>
    Promise.resolve([
      { id: "zeta", manifest: { version: "1.2.0" }, origin: null },
      { id: "alpha", manifest: { name: "Alpha" }, origin: null },
    ]),
}));

const { telemetryDeps } = await import("./index");

afterEach(() => vi.unstubAllGlobals());

describe("the ping's sources", () => {
  it("reports the widgets the shell names as enabled", async () => {
    const deps = telemetryDeps({ widgetsEnabled: () => Promise.resolve(["notes", "timer"]) });
    expect(await deps.widgetsEnabled()).toEqual(["notes", "timer"]);
  });

  it("reports the installed plugins' ids and versions", async () => {
    const deps = telemetryDeps({ widgetsEnabled: () => Promise.resolve([]) });
    expect(await deps.pluginsInstalled()).toEqual([
      { id: "zeta", version: "1.2.0" },
      { id: "alpha", version: "" },
    ]);
  });

  it.each([
    ["a saved language", "fr", "de-AT", "fr"],
    ["the system's language, not its raw tag", "auto", "pt-BR", "pt"],
    ["English for a system language the interface lacks", "auto", "ko-KR", "en"],
  ])("sends %s", async (_name, language, system, expected) => {
    config = { language };
    vi.stubGlobal("navigator", { language: system });
    expect(await telemetryDeps({ widgetsEnabled: () => Promise.resolve([]) }).locale()).toBe(expected);
  });
});
