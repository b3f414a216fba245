import * as React from "react";
import * as ReactDomClient from "react-dom/client";
import * as jsxRuntime from "react/jsx-runtime";
import * as config from "../commands/config";
import * as desktop from "../commands/desktop";
import * as files from "../commands/files";
import * as remote from "../commands/remote";
import * as shell from "../commands/shell";
import * as sysmon from "../commands/sysmon";
import * as timers from "../commands/timers";
import * as web from "../commands/web";
import * as widgetCommands from "../commands/widgets";
import * as windows from "../commands/windows";
import { currentTranslator, moduleName, register, useI18n } from "../i18n";
import { relativeTime } from "../lib/dates";
import { appConfigStore, configTempUnit } from "../records";
import { ContextMenu } from "../shell/LazyContextMenu";
import { usePopoverVisible } from "../shell/visibility";
import { overlayRefusal } from "../views/overlay/refusal";
import { EmptyState } from "../ui";
import { Modal } from "../ui/modal";
import { CURRENT_PLATFORM, IS_MACOS, IS_MOBILE } from "../lib/platform";
import { isPrivateSession } from "../lib/session";
import { moduleLogger } from "../log";
import { createCache, createStore, onLocalWrite, type StoreOptions } from "../store";
import type { CacheOptions } from "../store/handles";
import { getAvailableModules, markLoaded, registerModule, unregisterModule } from "../widgets";
import { LazyBoundary, WidgetErrorBoundary, WidgetFallback } from "../widgets/host";
import { assetUrl, HOST_API_VERSION } from "../widgets/plugin-manifest";
import { installedWidgetCalls } from "../widgets/agent/install";
import type { NotifEntry } from "../widgets/notify-schedule";
import { ensurePluginHost, installScannerApi, type TrovaneHost } from "./plugin-host";
import { useFeedSource } from "../widgets/feed-source/source";
import { useCachedData, useCopyFlash, useDragReorder } from "./plugin-hooks";
import { PLUGIN_ICONS } from "../ui/plugin-icons";

export { PLUGIN_ICONS };
export { iconByName } from "../ui/plugin-icons";

// The members of window.__TROVANE__ (the plugin SDK): everything a plugin
// may use of the host, the host's own React included.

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

function callWidgetOperation(widgetId: string, action: string, input?: unknown): Promise<unknown> {
  if (installedWidgetCalls() === null)
    return Promise.reject(new Error(`callWidget(${widgetId}, ${action}): el host no inicializó el canal widget→widget en esta ventana.`));
  return import("../widgets/agent").then((unit) =>
    unit.callWidget(widgetId, action, input !== null && typeof input === "object" && !Array.isArray(input) ? (input as Record<string, unknown>) : {}),
  );
}

function hostApi(): Record<string, unknown> {
  const api: Record<string, unknown> = {
    callWidget: callWidgetOperation,
    cancelTimerNative: () => timers.cancelTimer(null),
    startTimerNative: (ms: number, label: string, notify: boolean, muteReason: string | null = null) =>
      timers.cancelTimer(null).then(() => timers.startTimer({ ms, label, notify, muteReason })),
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
    secretGet: config.secretGet,
    secretSet: config.secretSet,
    secretDelete: config.secretDelete,
    cpuStream: sysmon.cpuStream,
    processMemory: sysmon.processMemory,
    localIps: sysmon.localIps,
    setTrayTitle: (title: string) => (IS_MOBILE ? Promise.resolve() : windows.setTrayTitle(title)),
    setWidgetFullscreen: windows.setWidgetFullscreen,
    isWidgetFullscreen: windows.isWidgetFullscreen,
    setWidgetHud: windows.setWidgetHud,
    isWidgetHud: windows.isWidgetHud,
    // A plugin shows the refusal it gets: it comes worded in the interface language.
    setWidgetOverlay: (args: { id: string; on: boolean; monitor?: "tray" | "primary" | "cursor" }) =>
      widgetCommands.setWidgetOverlay(args.id, args.on, args.monitor).catch((error: unknown) => Promise.reject(overlayRefusal(error, currentTranslator().t))),
    isWidgetOverlay: widgetCommands.isWidgetOverlay,
    checkUrl: web.checkUrl,
    httpRequest: (request: { method: string; url: string; headers?: web.HeaderPair[]; body?: string | null }) =>
      web.httpRequest(request.method, request.url, request.headers ?? [], request.body ?? null),
    appStatus: desktop.appStatus,
    launchApp: desktop.launchApp,
    inspectApp: desktop.inspectApp,
    runCompanionAction: (request: { bundleId: string; action: string }) => desktop.runCompanionAction(request.bundleId, request.action),
    remoteDevices: remote.remoteDevices,
    remoteForget: remote.remoteForget,
    remoteOpenNetworkSettings: remote.remoteOpenNetworkSettings,
    remotePairStart: remote.remotePairStart,
    remotePairFinish: remote.remotePairFinish,
    remotePairCancel: remote.remotePairCancel,
    remoteSend: remote.remoteSend,
    remoteStatus: remote.remoteStatus,
  };
  return api;
}

// The notification helpers (filled in by the plugin host's chunk).
export interface PluginNotify {
  notify: (request: { title: string; body?: string; source?: string; [field: string]: unknown }) => Promise<boolean>;
  notifyTest: (title: string, body: string, source?: string) => Promise<boolean>;
  notificationsMuted: (source: string) => boolean;
  notificationsAllowed: (source: string) => boolean;
  notificationsEnabled: () => boolean;
  notificationPermission: () => Promise<"granted" | "denied">;
  requestNotificationPermission: () => Promise<"granted" | "denied">;
  scheduledId: (source: string, id: string) => string;
  setScheduledNotifications: (source: string, items: readonly NotifEntry[]) => Promise<void>;
  planNotificationPush: unknown;
  mergeSchedules: unknown;
  openNotificationSettings: () => Promise<void>;
  NOTIF_LATE_GRACE_MS: number;
  PUSH_TIMEOUT_MS: number;
}

// A plugin's notifications carry its own id as their source.
export function scopedNotify(base: PluginNotify, pluginId: string): PluginNotify {
  return {
    ...base,
    notify: (request) => base.notify({ ...request, source: pluginId }),
    notifyTest: (title, body) => base.notifyTest(title, body, pluginId),
    notificationsMuted: () => base.notificationsMuted(pluginId),
    notificationsAllowed: () => base.notificationsAllowed(pluginId),
    scheduledId: (_source, id) => base.scheduledId(pluginId, id),
    setScheduledNotifications: (_source, items) => base.setScheduledNotifications(pluginId, items),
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
    onLocalWrite,
  };
  const api = (host.api ??= {});
  for (const [name, operation] of Object.entries(hostApi())) api[name] ??= operation;
  installScannerApi(host);
  host.i18n ??= { useI18n, moduleName, register };
  host.ui ??= { Modal, ContextMenu, EmptyState, LazyBoundary, WidgetErrorBoundary, WidgetFallback, icons: PLUGIN_ICONS };
  host.hooks ??= { usePopoverVisible, useDragReorder, useFeedSource, useCopyFlash, useCachedData };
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
  const api = (base.api ?? {}) as Record<string, (...args: never[]) => unknown>;
  const call = (operation: string, ...args: unknown[]) => (api[operation] as (...args: unknown[]) => unknown)(...args);
  const ownWindow = (args: unknown) => ({ ...(args as object), id: pluginId });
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
      ...api,
      secretGet: (key: string) => call("secretGet", withPrefix(pluginId, key)),
      secretSet: (key: string, value: string) => call("secretSet", withPrefix(pluginId, key), value),
      secretDelete: (key: string) => call("secretDelete", withPrefix(pluginId, key)),
      setWidgetFullscreen: (args: unknown) => call("setWidgetFullscreen", ownWindow(args)),
      isWidgetFullscreen: () => call("isWidgetFullscreen", pluginId),
      setWidgetHud: (args: unknown) => call("setWidgetHud", ownWindow(args)),
      isWidgetHud: () => call("isWidgetHud", pluginId),
      setWidgetOverlay: (args: unknown) => call("setWidgetOverlay", ownWindow(args)),
      isWidgetOverlay: () => call("isWidgetOverlay", pluginId),
    },
    ...(base.notify !== undefined && { notify: scopedNotify(base.notify as PluginNotify, pluginId) }),
    log: { moduleLogger: () => moduleLogger(pluginId) },
  };
}
