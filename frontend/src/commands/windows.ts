import { invoke } from "../host/invoke";
import { instanceKey } from "../lib/instance";

// Commands of the popover, the widget windows and the tray.

const done = (): undefined => undefined;

export interface WidgetWindowRequest {
  id: string;
  title: string;
  width: number;
  height: number;
  resizable?: boolean;
  theme?: string;
  x?: number;
  y?: number;
  focus?: boolean;
}

export function openWidgetWindow(request: WidgetWindowRequest): Promise<void> {
  return invoke<null>("open_widget_window", { ...request }).then(done);
}

export function openDetachedWidgetWindow(request: WidgetWindowRequest): Promise<void> {
  return invoke<null>("open_detached_widget_window", { ...request }).then(done);
}

export function openPrivateWidgetWindow(request: Omit<WidgetWindowRequest, "resizable">): Promise<void> {
  return invoke<null>("open_private_widget_window", { ...request }).then(done);
}

export function openInstanceWindow(request: { id: string; instance: string } & Omit<WidgetWindowRequest, "id">): Promise<void> {
  const { id, instance, ...options } = request;
  return invoke<null>("open_instance_window", { key: instanceKey(id, instance), ...options }).then(done);
}

export function closeInstanceWindow(id: string, instance: string): Promise<void> {
  return invoke<null>("close_instance_window", { key: instanceKey(id, instance) }).then(done);
}

export function parkPopover(): Promise<void> {
  return invoke<null>("park_popover").then(done);
}

export function setPinned(pinned: boolean): Promise<void> {
  return invoke<null>("set_pinned", { pinned }).then(done);
}

export function isWidgetFullscreen(id: string): Promise<boolean> {
  return invoke<boolean>("is_widget_fullscreen", { id });
}

export function isWidgetChromeless(id: string): Promise<boolean> {
  return invoke<boolean>("is_widget_chromeless", { id });
}

export function setWidgetFullscreen(request: { id: string; on: boolean; title: string; width: number; height: number }): Promise<void> {
  return invoke<null>("set_widget_fullscreen", { ...request }).then(done);
}

export function setWindowAllSpaces(flag: boolean): Promise<void> {
  return invoke<null>("set_window_all_spaces", { flag }).then(done);
}

export function setBarRowHeight(px: number): Promise<void> {
  return invoke<null>("set_bar_row_height", { px }).then(done);
}

export function setTrayMetric(metric: string, fahrenheit = false): Promise<void> {
  return invoke<null>("set_tray_metric", { metric, fahrenheit }).then(done);
}

export function setTrayLaunchRecents(items: [string, string][]): Promise<void> {
  return invoke<null>("set_tray_launch_recents", { items }).then(done);
}

export function openCatalogWindow(request: Record<string, unknown>): Promise<void> {
  return invoke<null>("open_catalog_window", { ...request }).then(done);
}

export function openSettingsWindow(request: Record<string, unknown>): Promise<void> {
  return invoke<null>("open_settings_window", { ...request }).then(done);
}
