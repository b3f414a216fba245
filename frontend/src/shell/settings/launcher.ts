import { customApps as widgetApps } from "../../widgets/launcher/model";
import { withCustomRemoved, withTileEnabled, launcherStore, LAUNCHER_DEFAULTS, type CustomApp, type LauncherConfig } from "../../widgets/launcher/config";
import { dropped } from "./model";

// The quick launcher's tiles as the settings list them: the built-in tool
// tiles, then the apps the user added, in the user's order.

export { withCustomRemoved, withTileEnabled, launcherStore, LAUNCHER_DEFAULTS, type CustomApp, type LauncherConfig };

export interface LauncherTile {
  id: string;
  name: string;
  short?: string;
  custom: boolean;
}

const BUILTIN_TILES: readonly LauncherTile[] = [
  { id: "timer", name: "Timer", custom: false },
  { id: "keep-awake", name: "Keep Awake", short: "Keep Awake", custom: false },
  { id: "glimpsel", name: "Quorvantel Glimpsel", short: "Glimpsel", custom: false },
];

const record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

const customApps = (config: LauncherConfig): CustomApp[] => widgetApps(config);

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
