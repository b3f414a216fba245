import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import * as texts from "./texts";

const KEYS = [
  "name",
  "windowTitle",
  "taskBar",
  "menuBar",
  "showingHide",
  "show",
  "memory",
  "average",
  "peak",
  "inUse",
  "of",
  "measuring",
  "hint",
  "ariaMemory",
  "ariaVram",
  "cpuUsage",
  "gpuUsage",
  "gpuTemp",
  "swap",
  "swapIdle",
  "disk",
  "free",
  "network",
  "ariaDisk",
  "battery",
  "battCharging",
  "battPlugged",
  "battOnBattery",
  "battEta",
  "tabSystem",
  "tabApps",
  "gpuUse",
  "unified",
  "ariaGpu",
  "tempGpuTip",
  "tempChipTip",
  "tempSwitch",
  "chip",
  "appsEmpty",
  "colApp",
  "colMem",
  "appsHint",
  "appsWin",
  "appsMacMem",
  "perfCores",
  "effCores",
  "coresTip",
  "freqTipWin",
  "freqTipMac",
  "limited",
  "limitedTipWin",
  "limitedTipMac",
];

describe("the system monitor's texts", () => {
  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS].sort());
  });
});
