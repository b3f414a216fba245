// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { Boxes, Globe } from "lucide-react";
import { iconByName, installPluginSdk, scopedSdk, scopedStoreName } from "./plugin-sdk";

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
});
