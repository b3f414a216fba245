import { describe, expect, it } from "vitest";
import { legacyLayoutMove } from "./main-services";
import { orphanedAlarmWarnings } from "./upkeep";

describe("layout move out of app.config", () => {
  it.each([
    [
      "moves every legacy key into an empty layout",
      { version: 1, tabOrder: ["dev"], activeSpace: "Dev", theme: "dark" as const },
      {},
      { tabOrder: ["dev"], activeSpace: "Dev" },
    ],
    ["leaves a layout that has data alone", { version: 1, tabOrder: ["dev"], disabledModules: ["note"] }, { seenModules: ["todo"] }, null],
    ["does nothing without a legacy layout", { version: 1, theme: "dark" as const, tabOrder: [] }, {}, null],
  ])("%s", (_name, config, layout, patch) => {
    expect(legacyLayoutMove(config, layout)).toEqual(patch);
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
