// The metrics feed: its parse, the text of a cell, deltas, sparklines, and
// which columns and rows a group shows.

export interface MetricsColumn {
  key: string;
  label: string;
  type?: string;
}

export type MetricsRow = Record<string, unknown>;

export interface MetricsGroup {
  name: string;
  updatedAt?: string;
  columns: MetricsColumn[];
  rows: MetricsRow[];
}

export interface MetricsFeed {
  version: number;
  title?: string;
  updatedAt: string;
  groups: MetricsGroup[];
}

export type MetricsError = { code: string; values?: Record<string, string | number> };

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

export function parseMetricsFeed(text: string): { feed: MetricsFeed } | { error: MetricsError } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: { code: "invalidJson" } };
  }
  if (!isObject(value)) return { error: { code: "notObject" } };
  if (typeof value.updatedAt !== "string" || value.updatedAt.trim() === "") return { error: { code: "missingUpdatedAt" } };
  if (!Array.isArray(value.groups)) return { error: { code: "missingGroups" } };
  const groups: MetricsGroup[] = [];
  for (const [index, group] of value.groups.entries()) {
    if (!isObject(group)) return { error: { code: "groupNotObject", values: { index } } };
    if (typeof group.name !== "string") return { error: { code: "groupNoName", values: { index } } };
    const name = group.name;
    if (!Array.isArray(group.columns) || group.columns.length === 0) return { error: { code: "groupNoColumns", values: { name } } };
    const columns: MetricsColumn[] = [];
    for (const column of group.columns) {
      if (!isObject(column) || typeof column.key !== "string") return { error: { code: "columnNoKey", values: { name } } };
      columns.push({
        key: column.key,
        label: typeof column.label === "string" ? column.label : column.key,
        ...(typeof column.type === "string" ? { type: column.type } : {}),
      });
    }
    groups.push({
      name,
      ...(typeof group.updatedAt === "string" ? { updatedAt: group.updatedAt } : {}),
      columns,
      rows: Array.isArray(group.rows) ? group.rows.filter(isObject) : [],
    });
  }
  return {
    feed: {
      version: typeof value.version === "number" ? value.version : 1,
      ...(typeof value.title === "string" ? { title: value.title } : {}),
      updatedAt: value.updatedAt,
      groups,
    },
  };
}

export interface Cell {
  text: string;
  delta?: number;
  spark?: number[];
}

const compact = new Intl.NumberFormat("en-US", { notation: "compact", maximumFractionDigits: 1 });
const grouping = new Intl.NumberFormat("en-US");
const dollars = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", maximumFractionDigits: 0, minimumFractionDigits: 0 });

function duration(seconds: number): string {
  const total = Math.round(seconds);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${rest}s`;
  return `${rest}s`;
}

function numberText(value: number, type: string | undefined, locale: string): string {
  if (!Number.isFinite(value)) return "—";
  switch (type) {
    case "percent":
      return `${Math.round(value * 100)}%`;
    case "currency":
      return dollars.format(value);
    case "duration":
      return duration(value);
    case "date":
      return new Date(value).toLocaleDateString(locale);
    default:
      return Math.abs(value) >= 1000 ? compact.format(value) : grouping.format(value);
  }
}

export function cellOf(row: MetricsRow, column: MetricsColumn, locale: string): Cell {
  const raw = row[column.key];
  if (raw === undefined || raw === null) return { text: "" };
  const object = isObject(raw) ? raw : null;
  const value = object ? object.value : raw;
  const unit = object && typeof object.unit === "string" ? object.unit : "";
  const extras: Omit<Cell, "text"> = {};
  if (object && typeof object.delta === "number" && Number.isFinite(object.delta)) extras.delta = object.delta;
  if (object && Array.isArray(object.spark)) {
    const points = object.spark.filter((point): point is number => typeof point === "number" && Number.isFinite(point));
    if (points.length >= 2) extras.spark = points;
  }
  if (object && typeof object.display === "string") return { text: object.display, ...extras };
  if (typeof value === "string") {
    if (column.type === "date") {
      const at = Date.parse(value);
      return { text: Number.isNaN(at) ? value : new Date(at).toLocaleDateString(locale), ...extras };
    }
    return { text: unit ? `${value} ${unit}` : value, ...extras };
  }
  if (typeof value === "number") {
    const text = numberText(value, column.type, locale);
    return { text: unit && column.type !== "date" && Number.isFinite(value) ? `${text} ${unit}` : text, ...extras };
  }
  return { text: "", ...extras };
}

export function deltaText(delta: number): { up: boolean; text: string } {
  const up = delta >= 0;
  return { up, text: `${up ? "+" : ""}${Math.round(delta * 100)}%` };
}

export const SPARK_WIDTH = 44;
export const SPARK_HEIGHT = 14;

export function sparkPoints(points: readonly number[]): string {
  const min = Math.min(...points);
  const max = Math.max(...points);
  const range = max - min || 1;
  const step = SPARK_WIDTH / (points.length - 1);
  return points.map((point, index) => `${(index * step).toFixed(1)},${(SPARK_HEIGHT - ((point - min) / range) * SPARK_HEIGHT).toFixed(1)}`).join(" ");
}

export interface ColumnSettings {
  hiddenColumns: string[];
  columnLabels: Record<string, string>;
  columnOrder: Record<string, string[]>;
}

export const columnId = (group: string, key: string): string => `${group}::${key}`;

export function orderedColumns(group: MetricsGroup, settings: ColumnSettings): MetricsColumn[] {
  const saved = (settings.columnOrder[group.name] ?? []).flatMap((key) => group.columns.filter((column) => column.key === key));
  return [...saved, ...group.columns.filter((column) => !saved.includes(column))];
}

// The columns a table shows: hidden ones left out unless none would remain
// (or the widget's own window shows them all).
export function shownColumns(group: MetricsGroup, settings: ColumnSettings, showHidden: boolean): MetricsColumn[] {
  const ordered = orderedColumns(group, settings);
  if (showHidden) return ordered;
  const visible = ordered.filter((column) => !settings.hiddenColumns.includes(columnId(group.name, column.key)));
  return visible.length === 0 ? ordered : visible;
}

export function columnLabel(group: string, column: MetricsColumn, settings: ColumnSettings): string {
  const own = settings.columnLabels[columnId(group, column.key)];
  return own !== undefined && own.trim() !== "" ? own : column.label;
}

const folded = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// The rows that match the filter (on the first text column), favourites first.
export function shownRows(group: MetricsGroup, filter: string, favorites: readonly string[], locale: string): MetricsRow[] {
  const wanted = folded(filter.trim());
  const labelColumn = group.columns.find((column) => column.type === undefined || column.type === "text") ?? group.columns[0]!;
  const matching = wanted === "" ? group.rows : group.rows.filter((row) => folded(cellOf(row, labelColumn, locale).text).includes(wanted));
  const starred = (row: MetricsRow) => typeof row.id === "string" && favorites.includes(row.id);
  return [...matching.filter(starred), ...matching.filter((row) => !starred(row))];
}

// The group's order after dragging `from` onto `to`.
export function movedOrder(order: readonly string[], from: string, to: string): string[] {
  const start = order.indexOf(from);
  const end = order.indexOf(to);
  if (start < 0 || end < 0 || start === end) return [...order];
  const next = order.filter((key) => key !== from);
  const at = next.indexOf(to);
  next.splice(start < end ? at + 1 : at, 0, from);
  return next;
}
