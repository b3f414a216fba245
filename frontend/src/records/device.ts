import { DEFAULT_PROFILE_ID } from "../lib/profile-ids";

// The device record "device": state and choices that belong to this machine,
// shared by every profile and window. Absent keys mean what the readers say.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface DeviceRecord {
  activeProfile?: string;
  alertsOnAllScreens?: boolean;
  presentationAutoDetect?: boolean;
  deferAlertsInGames?: boolean;
  autoUpdateDisabled?: boolean;
  trayRightAligned?: boolean;
  dockAtLaunch?: boolean;
  catalogUrls?: string[];
  catalogSeenIds?: string[];
  pendingTab?: { tab: string; atMs: number };
  mcpEnabled?: boolean;
  mcpToken?: string;
  mcpTokenRev?: number;
  mcpAllowAnyHost?: boolean;
  mcpDisabledModules?: string[];
  mcpEnabledModules?: string[];
  telemetryEnabled?: boolean;
  telemetryDeviceId?: string;
  telemetryFirstSeen?: string;
  telemetryLastPingDay?: string;
  autostartPrimed?: boolean;
  autostartPath?: string;
  autostartArgsTagged?: boolean;
  autostartRepairedForPath?: string;
  updateSeen?: { lastNagMs?: number; [key: string]: unknown };
  icloudAutoSync?: boolean;
  lastSyncMs?: number;
  lastPushMs?: number;
  activeSpace?: string;
  lastActiveTab?: string;
  rightEdge?: boolean;
  compactRail?: boolean;
  rightEdgeCollapsed?: boolean;
  coachOpens?: number;
  // Days are local "YYYY-MM-DD" texts.
  widgetSeen?: { since?: string; last?: Record<string, string> };
  recentWidgets?: string[];
  recentLaunched?: string[];
  pinnedOut?: Record<string, Partial<Rect>>;
  widgetContentSizes?: Record<string, { w: number; h: number }>;
  countdownFloatView?: string;
  keepAwakeAutoStart?: boolean;
  [key: string]: unknown;
}

export const DEVICE_STORE = "device";
export const DEVICE_DEFAULTS: DeviceRecord = {};
export const RECENT_WIDGETS_MAX = 16;

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : []);

const record = <T>(value: unknown): Record<string, T> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, T>) : {};

// The stored pointer as it stands; whether it names a listed profile is the
// store client's repair rule.
export function deviceActiveProfile(device: DeviceRecord): string {
  const pointer = typeof device.activeProfile === "string" ? device.activeProfile.trim() : "";
  return pointer === "" ? DEFAULT_PROFILE_ID : pointer;
}

export function deviceAlertsOnAllScreens(device: DeviceRecord): boolean {
  return device.alertsOnAllScreens !== false;
}

export type DeviceFlag =
  | "presentationAutoDetect"
  | "deferAlertsInGames"
  | "autoUpdateDisabled"
  | "dockAtLaunch"
  | "mcpEnabled"
  | "mcpAllowAnyHost"
  | "telemetryEnabled"
  | "icloudAutoSync"
  | "rightEdge"
  | "compactRail"
  | "rightEdgeCollapsed"
  | "keepAwakeAutoStart";

// These flags are off unless set to true.
export function deviceFlag(device: DeviceRecord, flag: DeviceFlag): boolean {
  return device[flag] === true;
}

// Unset is its own answer: the tray hint decides then.
export function deviceTrayRightAligned(device: DeviceRecord): boolean | null {
  return typeof device.trayRightAligned === "boolean" ? device.trayRightAligned : null;
}

export type DeviceList = "catalogUrls" | "catalogSeenIds" | "mcpDisabledModules" | "mcpEnabledModules" | "recentWidgets";

export function deviceList(device: DeviceRecord, list: DeviceList): string[] {
  return textList(device[list]);
}

export function deviceCoachOpens(device: DeviceRecord): number {
  return typeof device.coachOpens === "number" && Number.isFinite(device.coachOpens) ? device.coachOpens : 0;
}

// Widget id → the last day it was shown.
export function deviceWidgetSeen(device: DeviceRecord): Record<string, string> {
  return record<string>(device.widgetSeen?.last);
}

export function devicePinnedOut(device: DeviceRecord): Record<string, Rect> {
  return record<Rect>(device.pinnedOut);
}

export function deviceWidgetContentSizes(device: DeviceRecord): Record<string, { w: number; h: number }> {
  return record<{ w: number; h: number }>(device.widgetContentSizes);
}

// Most recent first, each widget once, at most RECENT_WIDGETS_MAX.
export function withRecentWidget(device: DeviceRecord, widgetId: string): DeviceRecord {
  const recent = [widgetId, ...deviceList(device, "recentWidgets").filter((id) => id !== widgetId)];
  return { ...device, recentWidgets: recent.slice(0, RECENT_WIDGETS_MAX) };
}
