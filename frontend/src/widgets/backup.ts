import type { ExportEntry } from "../commands/widgets";
import type { FileFilter } from "../commands/files";
import { errorText } from "../log";
import { isCacheStoreName } from "../store";
import { APP_STORES } from "../store/handles";
import type { WidgetModule } from "./types";

// Widget data backup files: a widget's stores saved to one JSON bundle in
// Downloads, and such a bundle written back over the same widget's stores.
// The check on import guarantees that a bundle only ever writes the stores
// of the widget it was made from.

export const BUNDLE_KIND = "quorvantel-trovane-widget-data";
export const BUNDLE_VERSION = 1;
export const BUNDLE_FILTERS: FileFilter[] = [{ name: "JSON", extensions: ["json"] }];

export interface Bundle {
  kind: typeof BUNDLE_KIND;
  version: number;
  widget: string;
  app?: string;
  exportedAt: string;
  files: Record<string, unknown>;
}

const STORE_NAME = /^[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*$/;
// The application's own stores belong to no widget, whatever its id.
const SYSTEM_STORES: ReadonlySet<string> = new Set(APP_STORES);

// Dot-separated parts of letters, digits, "_" and "-", the first the widget's id.
export function belongsToWidget(name: string, widgetId: string): boolean {
  return STORE_NAME.test(name) && name.split(".")[0] === widgetId && !SYSTEM_STORES.has(name);
}

const backedUp = (name: string, widgetId: string) => belongsToWidget(name, widgetId) && !isCacheStoreName(name);

// Whether the widget keeps anything a backup could hold.
export function hasBackupStores(module: Pick<WidgetModule, "stores">): boolean {
  return (module.stores?.length ?? 0) > 0;
}

export function declaredGlobalStores(module: Pick<WidgetModule, "stores">): string[] {
  return (module.stores ?? []).filter((store) => store.scope === "global" && store.perInstance !== true).map((store) => store.name);
}

const pad = (n: number) => String(n).padStart(2, "0");

// "trovane-<id>-<YYYY-MM-DD>", the local date.
export function backupFileName(widgetId: string, date: Date): string {
  return `trovane-${widgetId}-${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// Nothing when no entry is the widget's own.
export function buildBundle(widgetId: string, entries: readonly ExportEntry[], appVersion: string | null, now: Date): Bundle | null {
  const files: Record<string, unknown> = {};
  for (const entry of entries) if (backedUp(entry.name, widgetId)) files[entry.name] = entry.data;
  if (Object.keys(files).length === 0) return null;
  return {
    kind: BUNDLE_KIND,
    version: BUNDLE_VERSION,
    widget: widgetId,
    ...(appVersion ? { app: appVersion } : {}),
    exportedAt: now.toISOString(),
    files,
  };
}

export function bundleText(bundle: Bundle): string {
  return `${JSON.stringify(bundle, null, 2)}\n`;
}

export type Rejection =
  | { reason: "not-json" | "not-a-bundle" | "future-version" | "empty" }
  | { reason: "other-widget"; widget: string }
  | { reason: "foreign-store"; store: string };

export type BundleCheck = { ok: true; bundle: Bundle; stores: string[] } | ({ ok: false } & Rejection);

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// The checks in their order; the first that fails names the rejection.
export function checkBundle(text: string, widgetId: string): BundleCheck {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, reason: "not-json" };
  }
  if (!isRecord(value)) return { ok: false, reason: "not-a-bundle" };
  if (value.kind !== BUNDLE_KIND || typeof value.version !== "number" || !Number.isFinite(value.version)) return { ok: false, reason: "not-a-bundle" };
  if (value.version > BUNDLE_VERSION) return { ok: false, reason: "future-version" };
  if (typeof value.widget !== "string" || value.widget === "") return { ok: false, reason: "not-a-bundle" };
  if (value.widget !== widgetId) return { ok: false, reason: "other-widget", widget: value.widget };
  if (!isRecord(value.files)) return { ok: false, reason: "not-a-bundle" };
  const stores: string[] = [];
  // Any value is a store's data: export writes whatever "data" a file holds.
  for (const name of Object.keys(value.files)) {
    if (isCacheStoreName(name)) continue;
    if (!belongsToWidget(name, widgetId)) return { ok: false, reason: "foreign-store", store: name };
    stores.push(name);
  }
  if (stores.length === 0) return { ok: false, reason: "empty" };
  const bundle: Bundle = {
    kind: BUNDLE_KIND,
    version: value.version,
    widget: value.widget,
    ...(typeof value.app === "string" ? { app: value.app } : {}),
    exportedAt: typeof value.exportedAt === "string" ? value.exportedAt : "",
    files: value.files,
  };
  return { ok: true, bundle, stores };
}

export interface BackupDeps {
  widgetDataExport(widgetId: string, globalStores: string[]): Promise<ExportEntry[]>;
  // Writes a new file in Downloads under a free name: its full path.
  saveDownload(name: string, ext: string, contents: string): Promise<string>;
  openPath(path: string): Promise<void>;
  appVersion(): Promise<string | null>;
  pickFile(filters: FileFilter[]): Promise<string | null>;
  readTextFile(path: string): Promise<string>;
  // Writes every store or none; the error names the store that failed.
  importStores(entries: { name: string; data: unknown }[], globalStores: string[]): Promise<void>;
  // The global stores this window created so far.
  globalStoreNames(): string[];
  now(): Date;
}

type BackupModule = Pick<WidgetModule, "id" | "stores">;

const text = errorText;

function globalStoresOf(module: BackupModule, deps: BackupDeps): string[] {
  const known = deps.globalStoreNames().filter((name) => backedUp(name, module.id));
  return [...new Set([...known, ...declaredGlobalStores(module).filter((name) => backedUp(name, module.id))])];
}

export type ExportOutcome = { kind: "saved"; path: string; files: number } | { kind: "empty" } | { kind: "failed"; error: string };

export async function exportWidgetData(module: BackupModule, deps: BackupDeps): Promise<ExportOutcome> {
  try {
    const entries = await deps.widgetDataExport(module.id, globalStoresOf(module, deps));
    if (entries.length === 0) return { kind: "empty" };
    const now = deps.now();
    const version = await deps.appVersion().catch(() => null);
    const bundle = buildBundle(module.id, entries, version, now);
    if (bundle === null) return { kind: "empty" };
    const path = await deps.saveDownload(backupFileName(module.id, now), "json", bundleText(bundle));
    void deps.openPath(path).catch(() => undefined);
    return { kind: "saved", path, files: Object.keys(bundle.files).length };
  } catch (error) {
    return { kind: "failed", error: text(error) };
  }
}

export type ReadOutcome =
  { kind: "cancelled" } | { kind: "failed"; error: string } | ({ kind: "rejected" } & Rejection) | { kind: "ready"; bundle: Bundle; stores: string[] };

// Picks and checks a bundle; nothing is written yet.
export async function readBackup(module: BackupModule, deps: BackupDeps): Promise<ReadOutcome> {
  let contents: string;
  try {
    const path = await deps.pickFile(BUNDLE_FILTERS);
    if (path === null) return { kind: "cancelled" };
    contents = await deps.readTextFile(path);
  } catch (error) {
    return { kind: "failed", error: text(error) };
  }
  const checked = checkBundle(contents, module.id);
  if (!checked.ok) {
    const { ok: _ok, ...rejection } = checked;
    void _ok;
    return { kind: "rejected", ...rejection };
  }
  return { kind: "ready", bundle: checked.bundle, stores: checked.stores };
}

export type ImportOutcome = { kind: "done"; files: number } | { kind: "failed"; error: string };

// All the bundle's stores or, when one cannot be written, none of them.
export async function applyBackup(module: BackupModule, bundle: Bundle, stores: readonly string[], deps: BackupDeps): Promise<ImportOutcome> {
  const entries = stores.map((name) => ({ name, data: bundle.files[name] }));
  try {
    await deps.importStores(entries, globalStoresOf(module, deps));
    return { kind: "done", files: entries.length };
  } catch (error) {
    return { kind: "failed", error: text(error) };
  }
}
