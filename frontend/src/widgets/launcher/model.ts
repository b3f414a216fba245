import type { AppRef, AppStatus } from "../../commands/desktop";
import type { CustomApp, LauncherConfig } from "./config";

// The launcher's tiles, their order and labels, the keep-awake popup's
// parsers and texts: pure rules, tested beside this file.

export type { CustomApp, LauncherConfig };

export const LABEL_MAX = 24;
export const GRID_COLUMNS = 4;

export interface LauncherTileDef {
  id: string;
  name: string;
  short?: string;
  bundleId?: string;
  path?: string;
  catalogId?: string;
  onlyIfInstalled?: boolean;
  popup?: "timer" | "keep-awake";
  custom?: boolean;
}

export const BUILTIN_TILES: readonly LauncherTileDef[] = [
  { id: "timer", name: "Timer", popup: "timer" },
  { id: "keep-awake", name: "Keep Awake", short: "Keep Awake", popup: "keep-awake" },
  { id: "glimpsel", name: "Quorvantel Glimpsel", short: "Glimpsel", bundleId: "com.quorvantel.glimpsel", catalogId: "glimpsel" },
  { id: "veilora", name: "Quorvantel Veilora", short: "Veilora", bundleId: "com.orlendas.veilora", catalogId: "veilora", onlyIfInstalled: true },
];

const record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export function customApps(config: LauncherConfig): CustomApp[] {
  return Array.isArray(config.custom)
    ? config.custom.filter((app): app is CustomApp => typeof app?.id === "string" && typeof app.name === "string" && typeof app.path === "string")
    : [];
}

export function allTiles(config: LauncherConfig): LauncherTileDef[] {
  return [
    ...BUILTIN_TILES,
    ...customApps(config).map((app) => ({ id: app.id, name: app.name, path: app.path, custom: true, ...(app.bundleId ? { bundleId: app.bundleId } : {}) })),
  ];
}

export function isAppTile(tile: LauncherTileDef): boolean {
  return tile.popup === undefined;
}

export function appRefOf(tile: LauncherTileDef): AppRef {
  return { name: tile.name, bundleId: tile.bundleId ?? null, path: tile.path ?? null };
}

// The ids of "order" that name a tile, then the others in built-in order.
export function tileOrder(tiles: readonly LauncherTileDef[], order: unknown): LauncherTileDef[] {
  const ids = Array.isArray(order) ? order.filter((id): id is string => typeof id === "string") : [];
  const known = ids.filter((id, index) => ids.indexOf(id) === index && tiles.some((tile) => tile.id === id));
  return [...known.map((id) => tiles.find((tile) => tile.id === id)!), ...tiles.filter((tile) => !known.includes(tile.id))];
}

export function tileEnabled(config: LauncherConfig, id: string): boolean {
  return record(config.enabled)[id] !== false;
}

export function visibleTiles(config: LauncherConfig, statuses: ReadonlyMap<string, AppStatus>): LauncherTileDef[] {
  return tileOrder(allTiles(config), config.order).filter(
    (tile) => (!tile.onlyIfInstalled || statuses.get(tile.id)?.installed === true) && tileEnabled(config, tile.id),
  );
}

export function tileLabel(config: LauncherConfig, tile: LauncherTileDef): string {
  const label = record(config.labels)[tile.id];
  return typeof label === "string" && label !== "" ? label : (tile.short ?? tile.name);
}

export type MissingState = "moved" | "installable" | null;

export function missingState(tile: LauncherTileDef, status: AppStatus | undefined): MissingState {
  if (!isAppTile(tile) || status?.installed !== false) return null;
  return tile.custom ? "moved" : "installable";
}

// Moves `id` right after `target` when it stood before it, right before it otherwise.
export function moveTileNextTo(order: readonly string[], id: string, target: string): string[] {
  if (id === target) return [...order];
  const from = order.indexOf(id);
  const to = order.indexOf(target);
  if (from < 0 || to < 0) return [...order];
  const rest = order.filter((other) => other !== id);
  const at = rest.indexOf(target);
  rest.splice(from < to ? at + 1 : at, 0, id);
  return rest;
}

export function withMovedNextTo(config: LauncherConfig, id: string, target: string): LauncherConfig {
  const ids = tileOrder(allTiles(config), config.order).map((tile) => tile.id);
  return { ...config, order: moveTileNextTo(ids, id, target) };
}

export function withCustomAdded(config: LauncherConfig, app: CustomApp): LauncherConfig {
  if (customApps(config).some((other) => other.id === app.id)) return config;
  return { ...config, custom: [...customApps(config), app] };
}

export function withCustomReplaced(config: LauncherConfig, id: string, app: Omit<CustomApp, "id">): LauncherConfig {
  if (!customApps(config).some((other) => other.id === id)) return config;
  return {
    ...config,
    custom: customApps(config).map((other) => {
      if (other.id !== id) return other;
      const next: CustomApp = { id, name: app.name, path: app.path };
      if (app.bundleId) next.bundleId = app.bundleId;
      return next;
    }),
  };
}

export function withLabel(config: LauncherConfig, id: string, text: string): LauncherConfig {
  const label = Array.from(text.trim()).slice(0, LABEL_MAX).join("");
  const { [id]: _old, ...labels } = record(config.labels);
  void _old;
  return { ...config, labels: (label === "" ? labels : { ...labels, [id]: label }) as Record<string, string> };
}

export function customAppOf(info: { name: string; bundleId: string | null; path: string }): CustomApp {
  const app: CustomApp = { id: `custom:${info.bundleId ?? info.path}`, name: info.name, path: info.path };
  if (info.bundleId !== null) app.bundleId = info.bundleId;
  return app;
}

// The key of the application tiles that decides when statuses are read again.
export function statusKey(tiles: readonly LauncherTileDef[]): string {
  return tiles
    .filter(isAppTile)
    .map((tile) => `${tile.id}|${tile.bundleId ?? ""}|${tile.path ?? ""}`)
    .join("|");
}

// Roving focus: the next index for an arrow key, or null when it would leave the list.
export function focusMove(index: number, key: string, count: number): number | null {
  const step = key === "ArrowLeft" ? -1 : key === "ArrowRight" ? 1 : key === "ArrowUp" ? -GRID_COLUMNS : key === "ArrowDown" ? GRID_COLUMNS : 0;
  if (step === 0) return null;
  const next = index + step;
  return next < 0 || next >= count ? null : next;
}

// The first tile whose id, name or short label is `app`, letter case aside.
export function tileByName(config: LauncherConfig, app: string): LauncherTileDef | undefined {
  const wanted = app.toLowerCase();
  return tileOrder(allTiles(config), config.order).find((tile) =>
    [tile.id, tile.name, tile.short].some((text) => typeof text === "string" && text.toLowerCase() === wanted),
  );
}

// ---- keep-awake ----

export const AWAKE_PRESETS_MIN = [30, 60, 120, 240, 480] as const;
export const SCREEN_IDLE_CHOICES = [5, 10, 15, 30] as const;
export const PROCESS_MAX = 64;
export const DEFAULT_SCREENS_MIN = 10;

export type ScreensMode = "on" | "off_idle" | "off_idle_lock";
export type DurationError = "empty" | "unrecognized" | "notPositive" | "badClock";
export type DurationReading = { seconds: number } | { error: DurationError };

export function screensMode(screensIdleMin: number | null, lockOnScreensOff: boolean): ScreensMode {
  if (screensIdleMin === null) return "on";
  return lockOnScreensOff ? "off_idle_lock" : "off_idle";
}

function normalize(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, " ");
}

// "18:30", "hasta las 18:30", "until 7:05": the seconds to the next such time.
export function parseClockTime(text: string, now: Date): DurationReading | null {
  const match = /^(?:(?:hasta|until|till)(?: las?)? )?(\d{1,2}):(\d{2})$/.exec(normalize(text));
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return { error: "badClock" };
  const target = new Date(now.getTime());
  target.setHours(hours, minutes, 0, 0);
  if (target.getTime() <= now.getTime()) target.setDate(target.getDate() + 1);
  return { seconds: Math.ceil((target.getTime() - now.getTime()) / 1000) };
}

export function parseAwakeDuration(raw: string, now: Date): DurationReading {
  const text = normalize(raw).replace(/,/g, ".");
  if (text === "") return { error: "empty" };
  const clock = parseClockTime(text, now);
  if (clock) return clock;
  const match = /^(?:(\d+(?:\.\d*)?|\.\d+) ?h(?:oras|ora|ours|our|rs|r|s)?)? ?(?:(\d+(?:\.\d*)?|\.\d+) ?(?:minutos|minuto|minutes|minute|mins|min|m)?)?$/.exec(
    text,
  );
  if (!match || (match[1] === undefined && match[2] === undefined)) return { error: "unrecognized" };
  const seconds = Math.round(Number(match[1] ?? 0) * 3600 + Number(match[2] ?? 0) * 60);
  if (!Number.isFinite(seconds)) return { error: "unrecognized" };
  if (seconds <= 0) return { error: "notPositive" };
  return { seconds };
}

// "2h 5m", "2h", "45m".
export function remainingText(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 60_000));
  const hours = Math.floor(total / 60);
  const minutes = total % 60;
  if (hours > 0 && minutes > 0) return `${hours}h ${minutes}m`;
  if (hours > 0) return `${hours}h`;
  return `${minutes}m`;
}

export function progressFraction(state: { active: boolean; until: number | null; totalMs: number | null }, now: number): number | null {
  if (!state.active || state.until === null || state.totalMs === null || state.totalMs <= 0) return null;
  return Math.min(1, Math.max(0, (state.until - now) / state.totalMs));
}

export function selectedPreset(state: { active: boolean; until: number | null; totalMs: number | null }): number | "indefinite" | "other" | null {
  if (!state.active) return null;
  if (state.until === null) return "indefinite";
  if (state.totalMs === null) return null;
  const minutes = state.totalMs / 60_000;
  return (AWAKE_PRESETS_MIN as readonly number[]).includes(minutes) ? minutes : "other";
}

export function processNameError(name: string): "empty" | "tooLong" | null {
  const trimmed = name.trim();
  if (trimmed === "") return "empty";
  if (trimmed.length > PROCESS_MAX) return "tooLong";
  return null;
}
