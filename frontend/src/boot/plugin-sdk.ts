import * as React from "react";
import * as ReactDomClient from "react-dom/client";
import * as jsxRuntime from "react/jsx-runtime";
import type { LucideIcon } from "lucide-react";
import { Boxes, CalendarDays, Clock, Globe, Heart, Image, ListChecks, Music, Newspaper, QrCode, Star, Timer } from "../widgets/icons";
import * as config from "../commands/config";
import * as files from "../commands/files";
import * as shell from "../commands/shell";
import * as sysmon from "../commands/sysmon";
import { moduleName, register, useI18n } from "../i18n";
import { relativeTime } from "../lib/dates";
import { appConfigStore, configTempUnit } from "../records";
import { ContextMenu } from "../shell/LazyContextMenu";
import { usePopoverVisible } from "../shell/visibility";
import { EmptyState } from "../ui";
import { Modal } from "../ui/modal";
import { CURRENT_PLATFORM, IS_MACOS, IS_MOBILE } from "../lib/platform";
import { isPrivateSession } from "../lib/session";
import { moduleLogger } from "../log";
import { createCache, createStore, type StoreOptions } from "../store";
import type { CacheOptions } from "../store/client";
import { getAvailableModules, markLoaded, registerModule, unregisterModule } from "../widgets";
import { LazyBoundary, WidgetErrorBoundary, WidgetFallback } from "../widgets/host";
import { assetUrl, HOST_API_VERSION } from "../widgets/plugin-manifest";
import { ensurePluginHost, installScannerApi, type TrovaneHost } from "./plugin-host";

// The members of window.__TROVANE__ (the plugin SDK): everything a plugin
// may use of the host, the host's own React included.

// The icons a manifest may name, by name.
export const PLUGIN_ICONS: Readonly<Record<string, LucideIcon>> = {
  Boxes,
  CalendarDays,
  Clock,
  Globe,
  Heart,
  Image,
  ListChecks,
  Music,
  Newspaper,
  QrCode,
  Star,
  Timer,
};

const normaliseIconName = (name: string): string => name.toLowerCase().replace(/[-_]/g, "");

// The icon of a manifest's `icon` name; Boxes when none matches.
export function iconByName(name: string): LucideIcon {
  const wanted = normaliseIconName(name);
  for (const [known, icon] of Object.entries(PLUGIN_ICONS)) if (normaliseIconName(known) === wanted) return icon;
  return Boxes;
}

// A store or cache name under the plugin's own prefix.
export function scopedStoreName(pluginId: string, name: string): string {
  if (name === pluginId || name.startsWith(`${pluginId}.`)) return name;
  return `${pluginId}.${name
    .split(".")
    .map((part) => encodeURIComponent(part))
    .join(".")}`;
}

function withPrefix(pluginId: string, key: string): string {
  return key === pluginId || key.startsWith(`${pluginId}.`) ? key : `${pluginId}.${key}`;
}

function hostApi(): Record<string, unknown> {
  return {
    checkUrl: undefined,
    fileInfo: files.fileInfo,
    listFolder: files.listFolder,
    openDocument: files.openDocument,
    pickFile: files.pickFile,
    pickFolder: files.pickFolder,
    openLink: shell.openLink,
    readTextFile: shell.readTextFile,
    openPath: config.openPath,
    saveCsv: config.saveCsv,
    saveDownload: config.saveDownload,
    secretSet: config.secretSet,
    secretDelete: config.secretDelete,
    cpuStream: sysmon.cpuStream,
    processMemory: sysmon.processMemory,
    localIps: sysmon.localIps,
  };
}

export type TempUnit = "celsius" | "fahrenheit";

export function fromCelsius(value: number, unit: TempUnit): number {
  return unit === "fahrenheit" ? (value * 9) / 5 + 32 : value;
}

export function tempSymbol(unit: TempUnit): string {
  return unit === "fahrenheit" ? "°F" : "°C";
}

// The fallback for an empty or unreadable time, else how long ago it was.
export function timeAgo(isoTime: string, now: number = Date.now(), fallback = "", locale = "es"): string {
  const at = Date.parse(isoTime);
  if (isoTime === "" || !Number.isFinite(at)) return fallback;
  return relativeTime(at - now, locale);
}

export function isStale(isoTime: string, hours: number | undefined, now: number = Date.now()): boolean {
  const at = Date.parse(isoTime);
  if (hours === undefined || !(hours > 0) || !Number.isFinite(at)) return false;
  return now - at > hours * 3_600_000;
}

const units = {
  useTempUnit: () => {
    const unit = configTempUnit(appConfigStore().use());
    return { unit, setUnit: (next: TempUnit) => void appConfigStore().set({ tempUnit: next }) };
  },
  getTempUnit: (): TempUnit => configTempUnit(appConfigStore().get()),
  setTempUnit: (unit: TempUnit) => appConfigStore().set({ tempUnit: unit }),
  fromCelsius,
  tempSymbol,
};

// Fills the window's SDK object; an object already there keeps what it has.
export function installPluginSdk(target: Window = window): TrovaneHost {
  const host = ensurePluginHost(target);
  host.hostApiVersion ??= HOST_API_VERSION;
  host.react ??= React;
  host.reactDomClient ??= ReactDomClient;
  host.jsxRuntime ??= jsxRuntime;
  host.registry ??= { registerModule, unregisterModule, getAvailableModules, markLoaded };
  host.assetUrl ??= (path: unknown) => {
    throw new Error(`assetUrl(${JSON.stringify(path)}): solo existe en el SDK escopeado de un plugin instalado`);
  };
  host.storage ??= {
    createStore: <T extends object>(name: string, defaults: T, options?: StoreOptions) => createStore(name, defaults, options),
    createCache: (name: string, options?: CacheOptions) => createCache(name, options),
  };
  const api = (host.api ??= {});
  for (const [name, operation] of Object.entries(hostApi())) if (operation !== undefined) api[name] ??= operation;
  installScannerApi(host);
  host.i18n ??= { useI18n, moduleName, register };
  host.ui ??= { Modal, ContextMenu, EmptyState, LazyBoundary, WidgetErrorBoundary, WidgetFallback, icons: PLUGIN_ICONS };
  host.hooks ??= { usePopoverVisible };
  host.freshness ??= { timeAgo, isStale };
  host.units ??= units;
  host.platform ??= { CURRENT_PLATFORM, IS_MACOS, IS_MOBILE };
  host.isPrivateSession ??= isPrivateSession();
  host.log ??= { moduleLogger };
  return host;
}

// The copy of the SDK a plugin's module sees while it is evaluated: its
// stores, its logger and its asset addresses are its own.
export function scopedSdk(base: TrovaneHost, pluginId: string, version: string): TrovaneHost {
  const storage = base.storage as { createStore: typeof createStore; createCache: typeof createCache };
  return {
    ...base,
    assetUrl: (path: unknown) => assetUrl(pluginId, version, path),
    storage: {
      ...storage,
      createStore: <T extends object>(name: string, defaults: T, options?: StoreOptions) =>
        storage.createStore(scopedStoreName(pluginId, name), defaults, options),
      createCache: (name: string, options?: CacheOptions) => storage.createCache(scopedStoreName(pluginId, name), options),
    },
    api: {
      ...(base.api ?? {}),
      secretSet: (key: string, value: string) => config.secretSet(withPrefix(pluginId, key), value),
      secretDelete: (key: string) => config.secretDelete(withPrefix(pluginId, key)),
    },
    log: { moduleLogger: () => moduleLogger(pluginId) },
  };
}
