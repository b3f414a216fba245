// The application record "app.config": how the application looks and behaves,
// shared by every profile and window. Every key may be absent; the readers
// below give each key's meaning when it is. Writers lay a patch over the
// record or map it; none replaces it wholesale.

export type Theme = "light" | "dark";
export type Accent = "red" | "blue";
export type Surface = "glass" | "frosted" | "solid";
export type UiScale = 0.9 | 1 | 1.1 | 1.25;
export type TempUnit = "celsius" | "fahrenheit";

export interface AppConfig {
  version: number;
  theme?: Theme;
  accent?: "red";
  surface?: Surface;
  opaque?: boolean;
  transparency?: number;
  uiScale?: number;
  language?: string;
  logging?: boolean;
  hotkey?: string;
  libraryHotkey?: string;
  noteHotkey?: string;
  searchBar?: boolean;
  widgetCollapseDisabled?: boolean;
  rightEdgeDisabled?: boolean;
  showInAppSwitcher?: boolean;
  taskbarDisabled?: boolean;
  tempUnit?: TempUnit;
  notifications?: boolean;
  notificationsMutedModules?: string[];
  pluginAutoUpdateDisabled?: boolean;
  icloudDisabledStores?: string[];
  trayMetric?: string;
  systemMonitor?: boolean;
  [key: string]: unknown;
}

export const APP_CONFIG_STORE = "app.config";
export const APP_CONFIG_DEFAULTS: AppConfig = { version: 1 };

export const DEFAULT_HOTKEY = "ctrl+alt+super+KeyW";
export const DEFAULT_LIBRARY_HOTKEY = "ctrl+alt+super+KeyL";
export const DEFAULT_NOTE_HOTKEY = "ctrl+alt+super+KeyN";
export const DEFAULT_TRANSPARENCY = 0.5;
const UI_SCALES: readonly number[] = [0.9, 1.1, 1.25];

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : []);

// null follows the system's colour scheme.
export function configTheme(config: AppConfig): Theme | null {
  return config.theme === "light" || config.theme === "dark" ? config.theme : null;
}

export function configAccent(config: AppConfig): Accent {
  return config.accent === "red" ? "red" : "blue";
}

export function configSurface(config: AppConfig): Surface {
  const { surface } = config;
  if (surface === "glass" || surface === "frosted" || surface === "solid") return surface;
  return config.opaque === true ? "solid" : "frosted";
}

export function configTransparency(config: AppConfig): number {
  const value = config.transparency;
  return typeof value === "number" && value >= 0 && value <= 1 ? value : DEFAULT_TRANSPARENCY;
}

export function configUiScale(config: AppConfig): UiScale {
  const value = config.uiScale;
  return typeof value === "number" && UI_SCALES.includes(value) ? (value as UiScale) : 1;
}

// A language code, or "auto" when the choice is left to the system.
export function configLanguage(config: AppConfig): string {
  return typeof config.language === "string" && config.language !== "" ? config.language : "auto";
}

export function configLogging(config: AppConfig): boolean {
  return config.logging !== false;
}

// "" turns the library and note shortcuts off; the popover's cannot be off.
export function configHotkey(config: AppConfig): string {
  return typeof config.hotkey === "string" && config.hotkey !== "" ? config.hotkey : DEFAULT_HOTKEY;
}

export function configLibraryHotkey(config: AppConfig): string {
  return typeof config.libraryHotkey === "string" ? config.libraryHotkey : DEFAULT_LIBRARY_HOTKEY;
}

export function configNoteHotkey(config: AppConfig): string {
  return typeof config.noteHotkey === "string" ? config.noteHotkey : DEFAULT_NOTE_HOTKEY;
}

export type ConfigFlag = "searchBar" | "widgetCollapseDisabled" | "rightEdgeDisabled" | "showInAppSwitcher" | "taskbarDisabled" | "pluginAutoUpdateDisabled";

// These flags are off unless set to true.
export function configFlag(config: AppConfig, flag: ConfigFlag): boolean {
  return config[flag] === true;
}

export function configTempUnit(config: AppConfig): TempUnit {
  return config.tempUnit === "fahrenheit" ? "fahrenheit" : "celsius";
}

export function configNotifications(config: AppConfig): boolean {
  return config.notifications !== false;
}

export function configMutedModules(config: AppConfig): string[] {
  return textList(config.notificationsMutedModules);
}

export function configIcloudDisabledStores(config: AppConfig): string[] {
  return textList(config.icloudDisabledStores);
}

export function configTrayMetric(config: AppConfig): string {
  if (typeof config.trayMetric === "string" && config.trayMetric !== "") return config.trayMetric;
  return config.systemMonitor === true ? "cpu" : "off";
}

function without(config: AppConfig, ...keys: string[]): AppConfig {
  const next: AppConfig = { ...config };
  for (const key of keys) delete next[key];
  return next;
}

// Choosing a surface retires the older keys that stood for it.
export function withSurface(config: AppConfig, surface: Surface): AppConfig {
  return { ...without(config, "opaque", "transparency"), surface };
}

// The default values are stored as absent keys.
export function withTransparency(config: AppConfig, transparency: number): AppConfig {
  return transparency === DEFAULT_TRANSPARENCY ? without(config, "transparency") : { ...config, transparency };
}

export function withUiScale(config: AppConfig, uiScale: UiScale): AppConfig {
  return uiScale === 1 ? without(config, "uiScale") : { ...config, uiScale };
}

// Layout keys of older versions, moved once into the store "layout".
export const LEGACY_LAYOUT_KEYS = ["tabOrder", "widgetOrder", "disabledModules", "activeSpace", "userTabs", "tabDashboards"] as const;

export function hasLegacyLayout(config: AppConfig): boolean {
  return LEGACY_LAYOUT_KEYS.some((key) => {
    const value = config[key];
    if (key === "activeSpace") return typeof value === "string" && value !== "";
    if (Array.isArray(value)) return value.length > 0;
    return value !== null && typeof value === "object" && Object.keys(value).length > 0;
  });
}
