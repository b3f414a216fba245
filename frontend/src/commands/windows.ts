import { invoke } from "../host/invoke";
import { instanceKey } from "../lib/instance";

// Commands of the popover, its dock, the rail menu, the hotkeys, the surface
// material, the tray menu and the widget windows' kinds.

// A command that answers nothing; a refusal passes on unchanged.
function send(command: string, args: Record<string, unknown> = {}): Promise<void> {
  return invoke<null>(command, args).then(() => undefined);
}

export type PopoverAction = "start-tour" | "goto-widget" | "open-catalog" | "reopen-onboarding";

// Shows the popover and sends it the action's event ("trovane:<action>") with `id`.
export function popoverAction(action: PopoverAction, id: string | null = null): Promise<void> {
  return send("popover_action", { action, id });
}

export function parkPopover(): Promise<void> {
  return send("park_popover");
}

export function setPinned(pinned: boolean): Promise<void> {
  return send("set_pinned", { pinned });
}

export function markPopoverMoved(): Promise<void> {
  return send("mark_popover_moved");
}

// Only the flag: the next show lays the popover out docked or beside the tray.
export function setDocked(docked: boolean): Promise<void> {
  return send("set_docked", { docked });
}

export function setWindowAllSpaces(on: boolean): Promise<void> {
  return send("set_window_all_spaces", { on });
}

// With `on`, a close request of the calling window (its close button on the
// desktop's frame included) reaches this page as "close-requested" instead of
// closing it; the page then destroys the window itself.
export function setWindowCloseToPage(on: boolean): Promise<void> {
  return send("set_window_close_to_page", { on });
}

export const CLOSE_REQUESTED_EVENT = "close-requested";

export function dockRightEdge(): Promise<void> {
  return send("dock_right_edge");
}

export function undockPopover(): Promise<void> {
  return send("undock_popover");
}

// The fixed bar row's height in logical pixels, 0 to 120.
export function setBarRowHeight(px: number): Promise<void> {
  return send("set_bar_row_height", { px });
}

export function setDockBody(shown: boolean): Promise<void> {
  return send("set_dock_body", { shown });
}

export function setDockCollapsed(collapsed: boolean): Promise<void> {
  return send("set_dock_collapsed", { collapsed });
}

export function setTaskbarMode(enabled: boolean): Promise<void> {
  return send("set_taskbar_mode", { enabled });
}

export function setAppSwitcherMode(enabled: boolean): Promise<void> {
  return send("set_app_switcher_mode", { enabled });
}

export function isWidgetHud(id: string): Promise<boolean> {
  return invoke<boolean>("is_widget_hud", { id });
}

export function isWidgetChromeless(id: string): Promise<boolean> {
  return invoke<boolean>("is_widget_chromeless", { id });
}

export function isWidgetFullscreen(id: string): Promise<boolean> {
  return invoke<boolean>("is_widget_fullscreen", { id });
}

// One entry of a rail menu; the back end carries the list as text.
export type RailMenuEntry =
  | "separator"
  | {
      key: string;
      label: string;
      icon?: string;
      title?: string;
      danger?: boolean;
      disabled?: boolean;
      checked?: boolean;
      submenu?: RailMenuEntry[];
    };

export type RailMenuTheme = "dark" | "light";

export interface RailMenuRequest {
  id: number;
  entries: string;
  theme: string;
}

export interface RailMenuPick {
  id: number;
  path: string[];
}

// Opens a menu to the left of the docked popover at `top` (CSS pixels in the
// popover's page); answers the menu's id, which "rail-menu-pick" carries back.
export function openRailMenu(entries: RailMenuEntry[], top: number, theme: RailMenuTheme): Promise<number> {
  return invoke<number>("open_rail_menu", { entries: JSON.stringify(entries), right: 0, top, theme });
}

export function prewarmRailMenu(): Promise<void> {
  return send("prewarm_rail_menu");
}

export function takeRailMenu(): Promise<RailMenuRequest | null> {
  return invoke<RailMenuRequest | null>("take_rail_menu", {});
}

export function railMenuFit(id: number, width: number, height: number): Promise<void> {
  return send("rail_menu_fit", { id, width, height });
}

export function railMenuPick(id: number, path: string[]): Promise<void> {
  return send("rail_menu_pick", { id, path });
}

export function railMenuClose(): Promise<void> {
  return send("rail_menu_close");
}

// Each rejects with the back end's text: a conflict with another hotkey or the shortcut service's refusal.
export function setHotkey(shortcut: string): Promise<void> {
  return send("set_hotkey", { shortcut });
}

export function setLibraryHotkey(shortcut: string): Promise<void> {
  return send("set_library_hotkey", { shortcut });
}

export function setNoteHotkey(shortcut: string): Promise<void> {
  return send("set_note_hotkey", { shortcut });
}

export type Surface = "solid" | "frosted" | "glass";

export function setSurface(surface: Surface): Promise<void> {
  return send("set_surface", { surface });
}

export function surfaceFrostAvailable(): Promise<boolean> {
  return invoke<boolean>("surface_frost_available", {});
}

export interface LaunchRecent {
  id: string;
  label: string;
}

// The widgets launched lately, for the tray menu's launch submenu.
export function setTrayLaunchRecents(recents: LaunchRecent[]): Promise<void> {
  return send("set_tray_launch_recents", { items: recents.map((recent) => [recent.id, recent.label]) });
}

// A countdown "m:ss" shows as a number badge on the tray icon; "" returns the plain icon.
export function setTrayTitle(title: string): Promise<void> {
  return send("set_tray_title", { title });
}

export function setTrayRightAligned(right: boolean): Promise<void> {
  return send("set_tray_right_aligned", { right });
}

// The widget windows, the settings and catalog windows, the tray metric.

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
  return send("open_widget_window", { ...request });
}

export function openDetachedWidgetWindow(request: WidgetWindowRequest): Promise<void> {
  return send("open_detached_widget_window", { ...request });
}

export function openPrivateWidgetWindow(request: Omit<WidgetWindowRequest, "resizable">): Promise<void> {
  return send("open_private_widget_window", { ...request });
}

export function openInstanceWindow(request: { id: string; instance: string } & Omit<WidgetWindowRequest, "id">): Promise<void> {
  const { id, instance, ...options } = request;
  return send("open_instance_window", { key: instanceKey(id, instance), ...options });
}

export function closeInstanceWindow(id: string, instance: string): Promise<void> {
  return send("close_instance_window", { key: instanceKey(id, instance) });
}

export function setWidgetFullscreen(request: { id: string; on: boolean; title: string; width: number; height: number }): Promise<void> {
  return send("set_widget_fullscreen", { ...request });
}

export interface WidgetHudRequest {
  id: string;
  on: boolean;
  title: string;
  width: number;
  height: number;
  corner?: string;
  theme?: string;
  level?: string;
  chrome?: string;
  close?: boolean;
}

export function setWidgetHud(request: WidgetHudRequest): Promise<void> {
  return send("set_widget_hud", { ...request });
}

export function setTrayMetric(metric: string, fahrenheit = false): Promise<void> {
  return send("set_tray_metric", { metric, fahrenheit });
}

// The settings and the catalog window: a localised title and the theme name.
export interface SecondaryWindowRequest {
  title: string;
  theme?: string;
}

export function openCatalogWindow(request: SecondaryWindowRequest): Promise<void> {
  return send("open_catalog_window", { ...request });
}

export function openSettingsWindow(request: SecondaryWindowRequest): Promise<void> {
  return send("open_settings_window", { ...request });
}
