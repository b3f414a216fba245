import { listen, type UnlistenFn } from "../host/events";
import { invoke } from "../host/invoke";

// The disk-usage and git repository scanners. Every wrapper passes the back
// end's error text on unchanged; optional arguments travel as null.

export interface ScanOpts {
  maxDepth?: number | null;
  followSymlinks?: boolean;
  crossDevice?: boolean;
  excludes?: string[];
  timeLimitSecs?: number | null;
}

export interface SkippedEntry {
  path: string;
  reason: string;
}

export interface ScanProgress {
  scanId: string;
  root: string;
  entries: number;
  dirs: number;
  logicalBytes: number;
  diskBytes: number;
  currentPath: string;
  done: boolean;
  cancelled: boolean;
  timeLimited: boolean;
  skipped: number;
  elapsedMs: number;
  approxTreeBytes: number;
  skippedSamples: SkippedEntry[];
  error?: string;
}

export interface DirNode {
  path: string;
  name: string;
  diskBytes: number;
  logicalBytes: number;
  fileCount: number;
  dirCount: number;
  ownDiskBytes: number;
  ownLogicalBytes: number;
  ownFileCount: number;
  hasChildren: boolean;
  children: DirNode[];
  rest?: { diskBytes: number; logicalBytes: number; count: number };
  skipped?: { count: number; bytesUnknown: boolean };
}

export interface DirUsageVolume {
  mount: string;
  name: string;
  totalBytes: number;
  freeBytes: number;
  usedBytes: number;
}

export interface GitRepoStatus {
  name: string;
  path: string;
  branch: string | null;
  detached: boolean;
  dirty: number;
  ahead: number | null;
  behind: number | null;
  hasUpstream: boolean;
  remote: string | null;
  fetchError: string | null;
  error: string | null;
}

export interface GitRootResult {
  path: string;
  name: string;
  repos: GitRepoStatus[];
  error: string | null;
}

export const DIR_USAGE_PROGRESS = "dir-usage:progress";

// Answers the new scan's id at once; the scan reports through "dir-usage:progress".
export function dirUsageStart(root: string, opts?: ScanOpts | null): Promise<string> {
  return invoke<string>("dir_usage_start", { root, opts: opts ?? null });
}

export function dirUsageStatus(scanId?: string | null): Promise<ScanProgress | null> {
  return invoke<ScanProgress | null>("dir_usage_status", { scanId: scanId ?? null });
}

export function dirUsageCancel(scanId: string): Promise<void> {
  return invoke<null>("dir_usage_cancel", { scanId }).then(() => undefined);
}

export function dirUsageChildren(scanId: string, path?: string | null, top?: number | null): Promise<DirNode> {
  return invoke<DirNode>("dir_usage_children", { scanId, path: path ?? null, top: top ?? null });
}

export function dirUsageRescan(scanId: string, path: string): Promise<DirNode> {
  return invoke<DirNode>("dir_usage_rescan", { scanId, path });
}

export function dirUsageVolume(path: string): Promise<DirUsageVolume> {
  return invoke<DirUsageVolume>("dir_usage_volume", { path });
}

export function dirUsageVolumes(): Promise<DirUsageVolume[]> {
  return invoke<DirUsageVolume[]>("dir_usage_volumes");
}

export function gitScan(roots: string[], fetch: boolean): Promise<GitRootResult[]> {
  return invoke<GitRootResult[]>("git_scan", { roots, fetch });
}

// Every scan's progress, unfiltered: a listener tells scans apart by scanId.
export function onDirUsageProgress(callback: (progress: ScanProgress) => void): Promise<UnlistenFn> {
  return listen<ScanProgress>(DIR_USAGE_PROGRESS, (event) => callback(event.payload));
}
