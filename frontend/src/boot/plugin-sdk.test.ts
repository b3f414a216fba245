// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { Boxes, Globe } from "../widgets/icons";
import { fromCelsius, iconByName, installPluginSdk, isStale, scopedSdk, scopedStoreName, tempSymbol, timeAgo } from "./plugin-sdk";

describe("plugin SDK", () => {
  it.each([
    ["data", "acme.data"],
    ["acme.data", "acme.data"],
    ["acme", "acme"],
    ["a b.c", "acme.a%20b.c"],
  ])("scopes the store %s of plugin acme as %s", (name, scoped) => {
    expect(scopedStoreName("acme", name)).toBe(scoped);
  });

  it("shares the host's React and keeps assetUrl to the scoped copy", async () => {
    const target = { __TROVANE__: undefined } as unknown as Window;
    const sdk = installPluginSdk(target);
    expect(sdk.react).toBe(await import("react"));
    expect(sdk.hostApiVersion).toBe("0.24.0");
    expect(() => (sdk.assetUrl as (path: string) => string)("assets/a.png")).toThrow(
      'assetUrl("assets/a.png"): solo existe en el SDK escopeado de un plugin instalado',
    );
    const scoped = scopedSdk(sdk, "acme", "1.0.0");
    expect((scoped.assetUrl as (path: string) => string)("assets/a.png")).toMatch(/\/plugin\/acme\/assets\/a\.png\?v=1\.0\.0$/);
    expect(scoped.react).toBe(sdk.react);
  });

  it("finds icons by name, case and dashes aside", () => {
    expect(iconByName("globe")).toBe(Globe);
    expect(iconByName("GLO-be")).toBe(Globe);
    expect(iconByName("no-such-icon")).toBe(Boxes);
  });

  it("answers freshness and units as plugins expect", () => {
    const now = Date.parse("2026-01-02T12:00:00Z");
    expect(timeAgo("", now, "—")).toBe("—");
    expect(timeAgo("not a date", now, "?")).toBe("?");
    expect(timeAgo("2026-01-02T10:00:00Z", now, "", "en")).toBe("2h ago");
    expect(isStale("2026-01-02T10:00:00Z", 1, now)).toBe(true);
    expect(isStale("2026-01-02T10:00:00Z", 3, now)).toBe(false);
    expect(isStale("2026-01-02T10:00:00Z", 0, now)).toBe(false);
    expect(fromCelsius(100, "fahrenheit")).toBe(212);
    expect(fromCelsius(100, "celsius")).toBe(100);
    expect(tempSymbol("fahrenheit")).toBe("°F");
  });
});
