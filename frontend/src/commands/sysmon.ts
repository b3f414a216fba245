import { invoke } from "../host/invoke";

// Commands of the system monitor: the live sample stream, one-shot figures
// and this computer's addresses.

export interface GpuInfo {
  name: string;
  util: number | null;
  memUsed: number | null;
  memTotal: number | null;
  unified: boolean;
  integrated: boolean;
  tempC: number | null;
  tempOf: string | null;
}

export interface CpuDetail {
  perf: number | null;
  eff: number | null;
  perfCores: number;
  effCores: number;
  mhz: number | null;
  limited: boolean | null;
}

export interface AppUsage {
  name: string;
  procs: number;
  cpu: number | null;
  gpu: number | null;
  gpuMem: number | null;
}

export interface DiskInfo {
  name: string;
  mount: string;
  total: number;
  available: number;
  removable: boolean;
}

export interface BatteryInfo {
  percent: number;
  plugged: boolean;
  charging: boolean;
  minutes: number | null;
}

// The payload of "sysinfo-sample".
export interface SysSample {
  cpu: number[];
  memUsed: number;
  memTotal: number;
  swapUsed?: number;
  swapTotal?: number;
  vramUsed?: number | null;
  vramTotal?: number | null;
  gpus?: GpuInfo[];
  gpuHist?: number[];
  cpuDetail?: CpuDetail | null;
  apps?: AppUsage[] | null;
  netDown?: number;
  netUp?: number;
  disks?: DiskInfo[];
  battery?: BatteryInfo | null;
}

export const SYSINFO_SAMPLE_EVENT = "sysinfo-sample";

export interface SysSnapshot {
  cpu: number;
  cpuCores: number;
  memUsed: number;
  memTotal: number;
  swapUsed: number;
  swapTotal: number;
  vramUsed: number | null;
  vramTotal: number | null;
  gpus: GpuInfo[];
  cpuDetail: CpuDetail;
  disks: DiskInfo[];
  battery: BatteryInfo | null;
}

export interface NetAddress {
  iface: string;
  ip: string;
  family: 4 | 6;
  prefix: number;
  kind: "private" | "cgnat" | "uniqueLocal" | "public" | "linkLocal";
}

export interface HostAddresses {
  hostname: string | null;
  addrs: NetAddress[];
}

// While on, the calling window receives "sysinfo-sample" about every 1.5 s.
export function cpuStream(active: boolean): Promise<void> {
  return invoke<null>("cpu_stream", { active }).then(() => undefined);
}

// While on (and the live stream too), samples carry the applications list.
export function appsStream(active: boolean): Promise<void> {
  return invoke<null>("apps_stream", { active }).then(() => undefined);
}

export function sysSnapshot(): Promise<SysSnapshot> {
  return invoke<SysSnapshot>("sys_snapshot");
}

// Bytes of this program and the processes it started.
export function processMemory(): Promise<number> {
  return invoke<number>("process_memory");
}

export function localIps(): Promise<HostAddresses> {
  return invoke<HostAddresses>("local_ips");
}
