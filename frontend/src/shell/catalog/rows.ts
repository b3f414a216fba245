import type { ComponentType } from "react";
import {
  isUpdatable,
  mergeCatalogs,
  orderItems,
  pickInstaller,
  type AppItem,
  type CatalogItem,
  type Searchable,
  type WidgetItem,
} from "../../widgets/catalog-model";

// The rows of the catalog view (widgets, companion applications and the
// disabled built-in widgets) and the status rules over them, as plain rules.

export const THIS_OS = "linux";

export type CatalogStatus = "all" | "new" | "updatable" | "notInstalled" | "installed";
export const STATUSES: readonly CatalogStatus[] = ["all", "new", "updatable", "notInstalled", "installed"];

export interface BuiltinModule {
  id: string;
  name: string;
  icon: ComponentType<{ size?: number }>;
  tags?: readonly string[];
}

export type Row =
  | { kind: "widget"; item: WidgetItem; sourceUrl?: string }
  | { kind: "app"; item: AppItem; sourceUrl?: string }
  | { kind: "builtin"; module: BuiltinModule; item: Searchable & { id: string } };

// Widgets for this device in their order, then the applications with an
// installer for this system, then the disabled built-ins no widget row offers.
export function buildRows(
  official: readonly CatalogItem[],
  extras: readonly { url: string; items: readonly CatalogItem[] }[],
  builtins: readonly BuiltinModule[],
  disabled: readonly string[],
): Row[] {
  const merged = mergeCatalogs(official, extras);
  const widgets: Row[] = orderItems(
    merged.filter((row) => row.item.kind === "widget" && (row.item.platforms === undefined || row.item.platforms.includes("desktop"))),
    (row) => (row.item as WidgetItem).order,
  ).map((row) => ({ kind: "widget", item: row.item as WidgetItem, ...(row.sourceUrl !== undefined && { sourceUrl: row.sourceUrl }) }));
  const apps: Row[] = merged.flatMap((row) =>
    row.item.kind === "app" && pickInstaller(row.item, THIS_OS) !== null
      ? [{ kind: "app" as const, item: row.item, ...(row.sourceUrl !== undefined && { sourceUrl: row.sourceUrl }) }]
      : [],
  );
  const offered = new Set(widgets.map((row) => row.item.id));
  const off = new Set(disabled);
  const modules: Row[] = builtins
    .filter((module) => off.has(module.id) && !offered.has(module.id))
    .map((module) => ({
      kind: "builtin",
      module,
      item: { id: module.id, name: module.name, tags: [...(module.tags ?? [])], namesOther: [], descriptionsOther: [] },
    }));
  return [...widgets, ...apps, ...modules];
}

// What the view knows of this computer while the rows show.
export interface RowFacts {
  // Installed plugin versions ("" when the manifest names none); null until read.
  installed: ReadonlyMap<string, string> | null;
  // The plugins that were installed when the view opened.
  installedAtOpen: ReadonlySet<string> | null;
  // The applications `app_status` found installed.
  appsInstalled: ReadonlySet<string>;
  // "catalogSeenIds" as the view opened; absent before the first visit ended.
  seen: readonly string[] | undefined;
  running: string | null;
}

export function rowInstalled(row: Row, facts: RowFacts): boolean {
  if (row.kind === "widget") return facts.installed?.has(row.item.id) === true;
  if (row.kind === "app") return facts.appsInstalled.has(row.item.id);
  return false;
}

export function rowIsNew(row: Row, facts: RowFacts): boolean {
  return row.kind !== "builtin" && facts.seen !== undefined && !facts.seen.includes(row.item.id);
}

export function rowUpdatable(row: Row, facts: RowFacts): boolean {
  return row.kind === "widget" && isUpdatable(row.item, facts.installed?.get(row.item.id) ?? null, facts.running);
}

function installedThisVisit(row: Row, facts: RowFacts): boolean {
  return row.kind === "widget" && rowInstalled(row, facts) && facts.installedAtOpen !== null && !facts.installedAtOpen.has(row.item.id);
}

export function rowShownUnder(status: CatalogStatus, row: Row, facts: RowFacts): boolean {
  switch (status) {
    case "all":
      return true;
    case "new":
      return rowIsNew(row, facts);
    case "installed":
      return rowInstalled(row, facts);
    case "notInstalled":
      return !rowInstalled(row, facts) || installedThisVisit(row, facts);
    case "updatable":
      return rowUpdatable(row, facts);
  }
}

export function statusCounts(rows: readonly Row[], facts: RowFacts): Record<CatalogStatus, number> {
  const installed = rows.filter((row) => rowInstalled(row, facts)).length;
  return {
    all: rows.length,
    new: rows.filter((row) => rowIsNew(row, facts)).length,
    installed,
    notInstalled: rows.length - installed,
    updatable: rows.filter((row) => rowUpdatable(row, facts)).length,
  };
}

// "all" when no row or every row is not installed, else "notInstalled"; a
// widget counts as installed when it was so as the view opened.
export function startStatus(rows: readonly Row[], facts: RowFacts): CatalogStatus {
  const installed = (row: Row) => (row.kind === "widget" ? facts.installedAtOpen?.has(row.item.id) === true : rowInstalled(row, facts));
  return rows.some(installed) ? "notInstalled" : "all";
}
