import type { AppConfig } from "../../records";
import type { GpuInfo, SysSample, SysSnapshot } from "../../commands/sysmon";

// The system monitor's rules: figures into texts, the chart, the primary
// adapter, the tray-metric choice and the assistant's snapshot.

export type TrayMetricName = "cpu" | "mem" | "gpu" | "vram" | "gputemp";
export type TempUnit = "celsius" | "fahrenheit";

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

export const EMPTY_SAMPLE: SysSample = { cpu: [], memUsed: 0, memTotal: 0 };

function finite(value: number | null | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

// 0 without a positive total; else limited to 0..100.
export function pctOf(used: number | null | undefined, total: number | null | undefined): number {
  if (!finite(total) || total <= 0 || !finite(used)) return 0;
  const pct = (used / total) * 100;
  if (!Number.isFinite(pct)) return 0;
  return Math.min(100, Math.max(0, pct));
}

export function gb(bytes: number, decimals: number): string {
  return `${(bytes / GIB).toFixed(decimals)} GB`;
}

export function rateText(bytesPerSecond: number | null | undefined): string {
  const rate = finite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  if (rate < 1024) return `${Math.round(rate)} B/s`;
  if (rate < 1_048_576) return `${(rate / 1024).toFixed(rate < 10_240 ? 1 : 0)} KB/s`;
  return `${(rate / 1_048_576).toFixed(rate < 10_485_760 ? 1 : 0)} MB/s`;
}

export function freqText(mhz: number | null | undefined): string | null {
  if (!finite(mhz) || mhz <= 0) return null;
  if (mhz >= 1000) return `${(mhz / 1000).toFixed(1)} GHz`;
  return `${Math.round(mhz)} MHz`;
}

export function tempText(celsius: number | null | undefined, unit: TempUnit): string | null {
  if (!finite(celsius) || celsius <= 0) return null;
  if (unit === "fahrenheit") return `${Math.round((celsius * 9) / 5 + 32)} °F`;
  return `${Math.round(celsius)} °C`;
}

export function minutesText(minutes: number | null | undefined): string | null {
  if (!finite(minutes) || minutes <= 0) return null;
  const whole = Math.round(minutes);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function gpuMemText(bytes: number | null | undefined): string | null {
  if (!finite(bytes) || bytes <= 0) return null;
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(bytes / MIB))} MB`;
}

// "—" for the CPU column, empty for the GPU one.
export function pctText(value: number | null | undefined, absent: string): string {
  return finite(value) ? `${Math.round(value)}%` : absent;
}

export function historyStats(history: readonly number[]): { current: number; average: number; peak: number } {
  if (history.length === 0) return { current: 0, average: 0, peak: 0 };
  const sum = history.reduce((total, value) => total + value, 0);
  return { current: history[history.length - 1]!, average: sum / history.length, peak: Math.max(...history) };
}

export const CHART_WIDTH = 300;
export const CHART_HEIGHT = 84;

// The chart's line and the closed area under it, in a 300 × 84 box.
export function chartPaths(values: readonly number[]): { line: string; area: string } {
  const series = values.length < 2 ? [0, ...values] : [...values];
  const count = series.length;
  const points = series.map((value, index) => {
    const x = count === 1 ? 0 : (index / (count - 1)) * CHART_WIDTH;
    const v = Math.min(100, Math.max(0, finite(value) ? value : 0));
    const y = CHART_HEIGHT - (v / 100) * CHART_HEIGHT;
    return `${x.toFixed(1)},${y.toFixed(1)}`;
  });
  const line = `M${points.join(" L")}`;
  return { line, area: `${line} L${CHART_WIDTH},${CHART_HEIGHT} L0,${CHART_HEIGHT} Z` };
}

// Non-unified adapter with the most dedicated memory, the first on ties.
export function primaryIndex(gpus: readonly GpuInfo[]): number | null {
  let chosen: number | null = null;
  gpus.forEach((gpu, index) => {
    if (gpu.unified) return;
    if (chosen === null || (gpu.memTotal ?? 0) > (gpus[chosen]!.memTotal ?? 0)) chosen = index;
  });
  return chosen;
}

// The primary first and the others in their order; all unified: as listed.
export function orderedGpus(gpus: readonly GpuInfo[]): GpuInfo[] {
  const primary = primaryIndex(gpus);
  if (primary === null) return [...gpus];
  return [gpus[primary]!, ...gpus.filter((_, index) => index !== primary)];
}

// Clicking a box: off when it was the chosen one, else that metric; the older flag goes.
export function withTrayMetric(config: AppConfig, metric: TrayMetricName, effective: string): AppConfig {
  const next: AppConfig = { ...config, trayMetric: effective === metric ? "off" : metric };
  delete next.systemMonitor;
  return next;
}

function oneDecimal(value: number): number {
  return Math.round(value * 10) / 10;
}

function oneDecimalOrNull(value: number | null | undefined): number | null {
  return finite(value) ? oneDecimal(value) : null;
}

function gib(bytes: number): number {
  return oneDecimal(bytes / GIB);
}

// The assistant's view of a snapshot: sizes in GiB, percentages, one decimal.
export function snapshotForAgent(snapshot: SysSnapshot): Record<string, unknown> {
  const vram = finite(snapshot.vramTotal) && snapshot.vramTotal > 0 ? snapshot.vramTotal : null;
  return {
    cpuPct: oneDecimal(snapshot.cpu),
    cpuCores: snapshot.cpuCores,
    cpuPerfPct: oneDecimalOrNull(snapshot.cpuDetail.perf),
    cpuEffPct: oneDecimalOrNull(snapshot.cpuDetail.eff),
    cpuMhz: snapshot.cpuDetail.mhz ?? null,
    cpuLimited: snapshot.cpuDetail.limited ?? null,
    memUsedGb: gib(snapshot.memUsed),
    memTotalGb: gib(snapshot.memTotal),
    memPct: oneDecimal(pctOf(snapshot.memUsed, snapshot.memTotal)),
    swapUsedGb: gib(snapshot.swapUsed),
    swapTotalGb: gib(snapshot.swapTotal),
    swapPct: oneDecimal(pctOf(snapshot.swapUsed, snapshot.swapTotal)),
    vramUsedGb: vram === null ? null : gib(snapshot.vramUsed ?? 0),
    vramTotalGb: vram === null ? null : gib(vram),
    vramPct: vram === null ? null : oneDecimal(pctOf(snapshot.vramUsed ?? 0, vram)),
    gpus: orderedGpus(snapshot.gpus).map((gpu) => ({
      name: gpu.name,
      utilPct: oneDecimalOrNull(gpu.util),
      memUsedGb: finite(gpu.memUsed) ? gib(gpu.memUsed) : null,
      memTotalGb: finite(gpu.memTotal) ? gib(gpu.memTotal) : null,
      unified: gpu.unified,
      integrated: gpu.integrated,
      tempC: oneDecimalOrNull(gpu.tempC),
      tempOf: gpu.tempOf,
    })),
    disks: snapshot.disks.map((disk) => ({
      name: disk.name,
      mount: disk.mount,
      totalGb: gib(disk.total),
      freeGb: gib(disk.available),
      usedPct: oneDecimal(pctOf(Math.max(0, disk.total - disk.available), disk.total)),
      removable: disk.removable,
    })),
    battery: snapshot.battery
      ? {
          percent: snapshot.battery.percent,
          plugged: snapshot.battery.plugged,
          charging: snapshot.battery.charging,
          minutesLeft: snapshot.battery.minutes ?? null,
        }
      : null,
  };
}
