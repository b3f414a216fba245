import { createStore, type StoreHandle } from "../../store";
import { dropped } from "./model";

// The quick launcher's tiles as the settings list them: the built-in tool
// tiles, then the apps the user added, in the user's order.

export interface CustomApp {
  id: string;
  name: string;
  bundleId?: string;
  path: string;
}

export interface LauncherConfig {
  version: number;
  enabled: Record<string, boolean>;
  order: string[];
  custom: CustomApp[];
  labels: Record<string, string>;
  [key: string]: unknown;
}

export const LAUNCHER_DEFAULTS: LauncherConfig = { version: 1, enabled: {}, order: [], custom: [], labels: {} };

export interface LauncherTile {
  id: string;
  name: string;
  short?: string;
  custom: boolean;
}

const BUILTIN_TILES: readonly LauncherTile[] = [
  { id: "timer", name: "Timer", custom: false },
  { id: "keep-awake", name: "Keep Awake", short: "Keep Awake", custom: false },
];

const record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

function customApps(config: LauncherConfig): CustomApp[] {
  return Array.isArray(config.custom) ? config.custom.filter((app): app is CustomApp => typeof app?.id === "string" && typeof app.name === "string") : [];
}

export function launcherTiles(config: LauncherConfig): LauncherTile[] {
  const all = [...BUILTIN_TILES, ...customApps(config).map((app) => ({ id: app.id, name: app.name, custom: true }))];
  const order = Array.isArray(config.order) ? config.order.filter((id): id is string => typeof id === "string") : [];
  const known = order.filter((id, i) => all.some((tile) => tile.id === id) && order.indexOf(id) === i);
  return [...known.map((id) => all.find((tile) => tile.id === id)!), ...all.filter((tile) => !known.includes(tile.id))];
}

export function tileLabel(config: LauncherConfig, tile: LauncherTile): string {
  const label = record(config.labels)[tile.id];
  return typeof label === "string" && label !== "" ? label : (tile.short ?? tile.name);
}

export function tileEnabled(config: LauncherConfig, id: string): boolean {
  return record(config.enabled)[id] !== false;
}

export function withTileEnabled(config: LauncherConfig, id: string, on: boolean): LauncherConfig {
  return { ...config, enabled: { ...record(config.enabled), [id]: on } as Record<string, boolean> };
}

export function withTileDropped(config: LauncherConfig, id: string, over: string): LauncherConfig {
  return {
    ...config,
    order: dropped(
      launcherTiles(config).map((tile) => tile.id),
      id,
      over,
    ),
  };
}

// Only an app the user added goes, with its entries of the other maps.
export function withCustomRemoved(config: LauncherConfig, id: string): LauncherConfig {
  if (!customApps(config).some((app) => app.id === id)) return config;
  const { [id]: _enabled, ...enabled } = record(config.enabled);
  const { [id]: _label, ...labels } = record(config.labels);
  void _enabled;
  void _label;
  return {
    ...config,
    custom: customApps(config).filter((app) => app.id !== id),
    enabled: enabled as Record<string, boolean>,
    labels: labels as Record<string, string>,
    order: (Array.isArray(config.order) ? config.order : []).filter((other) => other !== id),
  };
}

let handle: StoreHandle<LauncherConfig> | null = null;

export function launcherStore(): StoreHandle<LauncherConfig> {
  handle ??= createStore<LauncherConfig>("launcher.config", LAUNCHER_DEFAULTS, { scope: "profile" });
  return handle;
}
