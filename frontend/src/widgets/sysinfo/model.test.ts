import { describe, expect, it } from "vitest";
import type { GpuInfo, SysSnapshot } from "../../commands/sysmon";
import {
  chartPaths,
  freqText,
  gpuMemText,
  historyStats,
  minutesText,
  orderedGpus,
  pctOf,
  pctText,
  rateText,
  snapshotForAgent,
  tempText,
  withTrayMetric,
} from "./model";

const GIB = 1024 ** 3;

function gpu(name: string, memTotal: number | null, extra: Partial<GpuInfo> = {}): GpuInfo {
  return { name, util: null, memUsed: memTotal === null ? null : 0, memTotal, unified: false, integrated: false, tempC: null, tempOf: null, ...extra };
}

describe("figures as text", () => {
  it.each([
    [0, "0 B/s"],
    [1023, "1023 B/s"],
    [1024, "1.0 KB/s"],
    [10_239, "10.0 KB/s"],
    [10_240, "10 KB/s"],
    [1_048_576, "1.0 MB/s"],
    [10_485_760, "10 MB/s"],
    [-5, "0 B/s"],
    [undefined, "0 B/s"],
  ])("rate %s is %s", (rate, text) => expect(rateText(rate)).toBe(text));

  it.each([
    [null, null],
    [0, null],
    [Number.NaN, null],
    [950.4, "950 MHz"],
    [3300, "3.3 GHz"],
  ])("frequency %s is %s", (mhz, text) => expect(freqText(mhz)).toBe(text));

  it.each([
    [71.6, "celsius", "72 °C"],
    [71.6, "fahrenheit", "161 °F"],
    [0, "celsius", null],
    [null, "fahrenheit", null],
  ] as const)("temperature %s in %s is %s", (celsius, unit, text) => expect(tempText(celsius, unit)).toBe(text));

  it.each([
    [95, "1:35"],
    [5, "0:05"],
    [0, null],
    [null, null],
  ])("minutes %s are %s", (minutes, text) => expect(minutesText(minutes)).toBe(text));

  it.each([
    [10 * 1024 * 1024, "10 MB"],
    [1000, "1 MB"],
    [1.5 * GIB, "1.5 GB"],
    [0, null],
    [null, null],
  ])("graphics memory %s is %s", (bytes, text) => expect(gpuMemText(bytes)).toBe(text));

  it("percentages of a total stay within 0..100 and need a total", () => {
    expect(pctOf(5, 10)).toBe(50);
    expect(pctOf(15, 10)).toBe(100);
    expect(pctOf(5, 0)).toBe(0);
    expect(pctOf(5, null)).toBe(0);
    expect(pctText(null, "—")).toBe("—");
    expect(pctText(null, "")).toBe("");
    expect(pctText(40.5, "—")).toBe("41%");
  });

  it("a history gives its last entry, mean and peak; an empty one zeros", () => {
    expect(historyStats([10, 30, 20])).toEqual({ current: 20, average: 20, peak: 30 });
    expect(historyStats([])).toEqual({ current: 0, average: 0, peak: 0 });
  });
});

describe("chart", () => {
  it("puts a 0 in front of a single value and spans the width", () => {
    expect(chartPaths([50]).line).toBe("M0.0,84.0 L300.0,42.0");
    expect(chartPaths([]).line).toBe("M0.0,84.0");
  });

  it("limits values to 0..100 and closes the area along the bottom", () => {
    const { line, area } = chartPaths([150, -10, 25]);
    expect(line).toBe("M0.0,0.0 L150.0,84.0 L300.0,63.0");
    expect(area).toBe(`${line} L300,84 L0,84 Z`);
  });
});

describe("adapters", () => {
  it("draws the card with the most memory first, the first one on ties", () => {
    const integrated = gpu("iGPU", 512 * 1024 * 1024);
    const card = gpu("Card", 8 * GIB);
    expect(orderedGpus([integrated, card]).map((each) => each.name)).toEqual(["Card", "iGPU"]);
    expect(orderedGpus([gpu("A", GIB), gpu("B", GIB)]).map((each) => each.name)).toEqual(["A", "B"]);
    expect(orderedGpus([gpu("U1", null, { unified: true }), gpu("U2", null, { unified: true })]).map((each) => each.name)).toEqual(["U1", "U2"]);
  });
});

describe("tray metric boxes", () => {
  it.each([
    ["vram chosen while cpu is checked", { version: 1, trayMetric: "cpu" }, "vram", "cpu", "vram"],
    ["the checked box again turns it off", { version: 1, trayMetric: "vram" }, "vram", "vram", "off"],
    ["the older flag goes on the first click", { version: 1, systemMonitor: true }, "cpu", "cpu", "off"],
  ])("%s", (_name, config, metric, effective, next) => {
    const changed = withTrayMetric(config, metric as "cpu" | "vram", effective);
    expect(changed.trayMetric).toBe(next);
    expect("systemMonitor" in changed).toBe(false);
  });
});

describe("assistant snapshot", () => {
  it("converts sizes to GiB with one decimal and puts the primary adapter first", () => {
    const snapshot: SysSnapshot = {
      cpu: 12.345,
      cpuCores: 8,
      memUsed: 4 * GIB,
      memTotal: 16 * GIB,
      swapUsed: 0,
      swapTotal: 0,
      vramUsed: 2 * GIB,
      vramTotal: 8 * GIB,
      gpus: [gpu("iGPU", null, { integrated: true }), gpu("Card", 8 * GIB, { util: 37.25, memUsed: 2 * GIB, tempC: 71.64, tempOf: "gpu" })],
      cpuDetail: { perf: null, eff: null, perfCores: 0, effCores: 0, mhz: 3300, limited: false },
      disks: [{ name: "/", mount: "/", total: 100 * GIB, available: 120 * GIB, removable: false }],
      battery: { percent: 57, plugged: false, charging: false, minutes: null },
    };
    const view = snapshotForAgent(snapshot);
    expect(view).toMatchObject({
      cpuPct: 12.3,
      cpuPerfPct: null,
      cpuMhz: 3300,
      cpuLimited: false,
      memUsedGb: 4,
      memPct: 25,
      swapPct: 0,
      vramUsedGb: 2,
      vramTotalGb: 8,
      vramPct: 25,
      battery: { percent: 57, plugged: false, charging: false, minutesLeft: null },
    });
    expect((view.gpus as { name: string; utilPct: number | null; tempC: number | null }[]).map((each) => [each.name, each.utilPct, each.tempC])).toEqual([
      ["Card", 37.3, 71.6],
      ["iGPU", null, null],
    ]);
    expect(view.disks).toEqual([{ name: "/", mount: "/", totalGb: 100, freeGb: 120, usedPct: 0, removable: false }]);
    expect(snapshotForAgent({ ...snapshot, vramTotal: null })).toMatchObject({ vramUsedGb: null, vramTotalGb: null, vramPct: null });
  });
});
