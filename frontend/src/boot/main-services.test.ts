import { describe, expect, it } from "vitest";
import { legacyLayoutPatch, orphanedAlarmWarnings, withoutLegacyLayout } from "./main-services";

describe("layout move out of app.config", () => {
  it.each([
    ["moves what the layout lacks", { version: 1, tabOrder: ["dev"], activeSpace: "Dev" }, {}, { tabOrder: ["dev"], activeSpace: "Dev" }],
    ["keeps the layout's own value", { version: 1, tabOrder: ["dev"] }, { tabOrder: ["media"] }, {}],
    ["ignores keys that are not layout keys", { version: 1, theme: "dark" as const }, {}, {}],
  ])("%s", (_name, config, layout, patch) => {
    expect(legacyLayoutPatch(config, layout)).toEqual(patch);
  });

  it("leaves the other app.config keys in place", () => {
    expect(withoutLegacyLayout({ version: 1, theme: "dark", disabledModules: ["a"], userTabs: [] })).toEqual({ version: 1, theme: "dark" });
  });
});

describe("orphaned alarm files", () => {
  it("warns once per profile that still holds alarms", () => {
    const warnings = orphanedAlarmWarnings([
      { profile: "p-abc123", data: { alarms: [{}, {}] } },
      { profile: "p-empty1", data: { alarms: [] } },
      { profile: "p-null01", data: null },
      { profile: "p-other1", data: { alarms: "x" } },
    ]);
    expect(warnings).toEqual([
      "quedaron 2 alarma(s) en profiles/p-abc123/alarms.data.json: Alarmas es GLOBAL desde la v0.239.0 y esa ruta ya no se lee. El archivo NO se tocó (es recuperable a mano).",
    ]);
  });
});
