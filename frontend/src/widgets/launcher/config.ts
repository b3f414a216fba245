import { createStore, type StoreHandle } from "../../store";

// The launcher's stored configuration ("launcher.config"), shared with the
// Settings pane.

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

const record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

function storedApps(config: LauncherConfig): CustomApp[] {
  return Array.isArray(config.custom) ? config.custom.filter((app): app is CustomApp => typeof app?.id === "string" && typeof app.name === "string") : [];
}

export function withTileEnabled(config: LauncherConfig, id: string, on: boolean): LauncherConfig {
  return { ...config, enabled: { ...record(config.enabled), [id]: on } as Record<string, boolean> };
}

// Only an app the user added goes, with its entries of the other maps.
export function withCustomRemoved(config: LauncherConfig, id: string): LauncherConfig {
  if (!storedApps(config).some((app) => app.id === id)) return config;
  const { [id]: _enabled, ...enabled } = record(config.enabled);
  const { [id]: _label, ...labels } = record(config.labels);
  void _enabled;
  void _label;
  return {
    ...config,
    custom: storedApps(config).filter((app) => app.id !== id),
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
