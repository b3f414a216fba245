import { describe, expect, it } from "vitest";
import {
  APP_CONFIG_DEFAULTS,
  configAccent,
  configFlag,
  configHotkey,
  configLibraryHotkey,
  configLogging,
  configSurface,
  configTransparency,
  configTrayMetric,
  configUiScale,
  hasLegacyLayout,
  withSurface,
  withTransparency,
  withUiScale,
  type AppConfig,
} from "./app-config";
import { deviceActiveProfile, deviceAlertsOnAllScreens, deviceTrayRightAligned, withRecentWidget } from "./device";

const config = (keys: Partial<AppConfig>): AppConfig => ({ ...APP_CONFIG_DEFAULTS, ...keys });

describe("application record readers", () => {
  it.each([
    [{}, 1],
    [{ uiScale: 2 }, 1],
    [{ uiScale: 1.1 }, 1.1],
    [{ uiScale: 0.9 }, 0.9],
    [{ uiScale: "1.25" }, 1],
  ])("uiScale of %j is %s", (keys, scale) => {
    expect(configUiScale(config(keys as Partial<AppConfig>))).toBe(scale);
  });

  it.each([
    [{}, "frosted"],
    [{ opaque: true }, "solid"],
    [{ opaque: true, surface: "glass" }, "glass"],
    [{ surface: "mirror" }, "frosted"],
  ])("surface of %j is %s", (keys, surface) => {
    expect(configSurface(config(keys as Partial<AppConfig>))).toBe(surface);
  });

  it.each([
    [{}, "off"],
    [{ systemMonitor: true }, "cpu"],
    [{ systemMonitor: true, trayMetric: "off" }, "off"],
    [{ trayMetric: "gpu" }, "gpu"],
  ])("tray metric of %j is %s", (keys, metric) => {
    expect(configTrayMetric(config(keys))).toBe(metric);
  });

  it("reads absent keys as their documented meaning", () => {
    const empty = config({});
    expect(configAccent(empty)).toBe("blue");
    expect(configLogging(empty)).toBe(true);
    expect(configTransparency(empty)).toBe(0.5);
    expect(configHotkey(empty)).toBe("ctrl+alt+super+KeyW");
    expect(configFlag(empty, "searchBar")).toBe(false);
    expect(configLibraryHotkey(config({ libraryHotkey: "" }))).toBe("");
    expect(configLogging(config({ logging: false }))).toBe(false);
  });
});

describe("application record writers", () => {
  it("choosing a surface removes opaque and transparency and keeps the rest", () => {
    expect(withSurface(config({ opaque: true, transparency: 0.3, theme: "dark" }), "glass")).toEqual({
      version: 1,
      theme: "dark",
      surface: "glass",
    });
  });

  it.each([
    [0.5, { version: 1 }],
    [0.3, { version: 1, transparency: 0.3 }],
  ])("transparency %s stores %j", (value, stored) => {
    expect(withTransparency(config({ transparency: 0.8 }), value)).toEqual(stored);
  });

  it.each([
    [1, { version: 1 }],
    [1.25, { version: 1, uiScale: 1.25 }],
  ] as const)("uiScale %s stores %j", (value, stored) => {
    expect(withUiScale(config({ uiScale: 1.1 }), value)).toEqual(stored);
  });

  it.each([
    [{}, false],
    [{ tabOrder: [] }, false],
    [{ widgetOrder: {} }, false],
    [{ activeSpace: "" }, false],
    [{ tabOrder: ["tasks"] }, true],
    [{ tabDashboards: { a: 1 } }, true],
    [{ activeSpace: "work" }, true],
  ])("legacy layout in %j: %s", (keys, expected) => {
    expect(hasLegacyLayout(config(keys))).toBe(expected);
  });
});

describe("device record", () => {
  it.each([
    [{}, "default"],
    [{ activeProfile: "  " }, "default"],
    [{ activeProfile: " p-abc123 " }, "p-abc123"],
  ])("active profile of %j is %s", (device, id) => {
    expect(deviceActiveProfile(device)).toBe(id);
  });

  it("reads absent keys as their documented meaning", () => {
    expect(deviceAlertsOnAllScreens({})).toBe(true);
    expect(deviceAlertsOnAllScreens({ alertsOnAllScreens: false })).toBe(false);
    expect(deviceTrayRightAligned({})).toBeNull();
  });

  it("keeps recent widgets most recent first, once each, at most 16", () => {
    const many = Array.from({ length: 16 }, (_, i) => `w${i}`);
    const next = withRecentWidget({ recentWidgets: many, coachOpens: 3 }, "w5");
    expect(next.recentWidgets?.slice(0, 3)).toEqual(["w5", "w0", "w1"]);
    expect(next.recentWidgets).toHaveLength(16);
    expect(withRecentWidget({ recentWidgets: many }, "new").recentWidgets?.at(-1)).toBe("w14");
    expect(next.coachOpens).toBe(3);
  });
});
