import { invoke } from "../host/invoke";

// Commands of the widgets' data. Every wrapper passes the back end's error text on unchanged.

export interface ExportEntry {
  name: string;
  data: unknown;
}

// The widget's store files of the active profile and the named global stores.
export function widgetDataExport(widgetId: string, globalStores: string[]): Promise<ExportEntry[]> {
  return invoke<ExportEntry[]>("widget_data_export", { widgetId, globalStores });
}

// ---- floating windows, sticky notes and overlays ----------------------------

export type FloatCorner = "tr" | "tl" | "br" | "bl";
export const FLOAT_CORNERS: readonly FloatCorner[] = ["tr", "tl", "br", "bl"];

export interface FloatRecord {
  label: string;
  moduleId: string;
  id: string;
  payload: unknown;
  corner: string;
  width: number;
  height: number;
  title: string;
  x: number | null;
  y: number | null;
}

export interface OpenFloatArgs {
  moduleId: string;
  payload: unknown;
  id?: string;
  corner?: string;
  title?: string;
  theme?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  restore?: boolean;
}

export function floatList(): Promise<FloatRecord[]> {
  return invoke<FloatRecord[]>("float_list", {});
}

export function openFloat(args: OpenFloatArgs): Promise<FloatRecord> {
  return invoke<FloatRecord>("open_float", { ...args });
}

export interface UpdateFloatArgs {
  label: string;
  payload?: unknown;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
}

export function updateFloat(args: UpdateFloatArgs): Promise<FloatRecord> {
  return invoke<FloatRecord>("update_float", { ...args });
}

export function closeFloat(label: string): Promise<boolean> {
  return invoke<boolean>("close_float", { label });
}

export interface StickyNoteArgs {
  id: string;
  title: string;
  width: number;
  height: number;
  x?: number;
  y?: number;
  pinned?: boolean;
  focus?: boolean;
  theme?: string;
}

export function openStickyNote(args: StickyNoteArgs): Promise<null> {
  return invoke<null>("open_sticky_note", { ...args });
}

export function setWidgetOverlay(id: string, on: boolean, monitor?: "tray" | "primary" | "cursor"): Promise<boolean> {
  return invoke<boolean>("set_widget_overlay", monitor === undefined ? { id, on } : { id, on, monitor });
}

export function isWidgetOverlay(id: string): Promise<boolean> {
  return invoke<boolean>("is_widget_overlay", { id });
}
