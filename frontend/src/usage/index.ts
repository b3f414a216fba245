import { pluginsList } from "../commands/plugins";
import { telemetrySend } from "../commands/system";
import { appVersion, osPlatform, osVersion } from "../host/services";
import { chooseLanguage } from "../i18n/languages";
import { errorText, moduleLogger } from "../log";
import { appConfigStore, configLanguage, deviceStore } from "../records";
import { createStore, type StoreHandle } from "../store";
import { USAGE_DEFAULTS, USAGE_STORE, withAppOpen, withUsageEnabled, withUsageReset, withWidgetOpens, type UsageRecord } from "./model";
import {
  OUTBOX_DEFAULTS,
  runTelemetry as runTelemetryWith,
  scheduleTelemetry,
  TELEMETRY_OUTBOX_STORE,
  type QueuedPing,
  type TelemetryDeps,
  type TelemetryOutbox,
} from "./telemetry";

export { usageSince, usageSummary, type UsageRecord, type UsageSince, type UsageSummary } from "./model";

// Both records are global, not per profile. One handle per window, made on first use.
let usage: StoreHandle<UsageRecord> | null = null;
let outbox: StoreHandle<TelemetryOutbox> | null = null;

export function usageStore(): StoreHandle<UsageRecord> {
  usage ??= createStore<UsageRecord>(USAGE_STORE, USAGE_DEFAULTS, { scope: "global" });
  return usage;
}

function outboxStore(): StoreHandle<TelemetryOutbox> {
  outbox ??= createStore<TelemetryOutbox>(TELEMETRY_OUTBOX_STORE, OUTBOX_DEFAULTS, { scope: "global" });
  return outbox;
}

const telemetryLog = moduleLogger("telemetry");

// Every change waits for the stored record, so nothing counted before the
// load is laid over a value that was never read.
async function changeUsage(change: (current: UsageRecord) => UsageRecord): Promise<void> {
  const store = usageStore();
  await store.load();
  await store.mutate(change);
}

export function setUsageEnabled(on: boolean): Promise<void> {
  return changeUsage((current) => withUsageEnabled(current, on, Date.now()));
}

export function countAppOpen(): Promise<void> {
  return changeUsage((current) => withAppOpen(current, Date.now()));
}

export function countWidgetOpens(ids: readonly string[]): Promise<void> {
  return changeUsage((current) => withWidgetOpens(current, ids, Date.now()));
}

export function resetUsage(): Promise<void> {
  return changeUsage(withUsageReset);
}

// "event <name> <JSON of data>" in the telemetry area of the log; nothing is sent.
export function logEvent(name: string, data?: unknown): void {
  let line = `event ${name}`;
  if (data !== undefined) {
    try {
      line += ` ${JSON.stringify(data)}`;
    } catch {
      line += ` ${String(data)}`;
    }
  }
  telemetryLog.info(line);
}

const pingList = (value: TelemetryOutbox): QueuedPing[] => (Array.isArray(value.pings) ? value.pings : []);

// The language the interface is in: the saved choice, else the system's,
// else "en"; never the raw system tag.
export function interfaceLanguage(): string {
  return chooseLanguage(configLanguage(appConfigStore().get()), typeof navigator !== "undefined" ? navigator.language : null);
}

const pluginVersion = (manifest: unknown): string =>
  typeof manifest === "object" && manifest !== null && typeof (manifest as { version?: unknown }).version === "string"
    ? (manifest as { version: string }).version
    : "";

// What the ping needs from the layers above: the ids of the available
// widgets the user has not turned off.
export interface PingSources {
  widgetsEnabled(): Promise<string[]>;
}

export function telemetryDeps(sources: PingSources): TelemetryDeps {
  return {
    now: () => Date.now(),
    randomId: () => crypto.randomUUID(),
    loadDevice: () => deviceStore().load(),
    updateDevice: (change) => deviceStore().mutate((current) => ({ ...current, ...change(current) })),
    loadOutbox: () => outboxStore().load().then(pingList),
    saveOutbox: (pings) => outboxStore().set({ pings }),
    appVersion,
    platform: osPlatform,
    osVersion,
    locale: async () => {
      await appConfigStore().load();
      return interfaceLanguage();
    },
    widgetsEnabled: () => sources.widgetsEnabled(),
    pluginsInstalled: async () => (await pluginsList()).map((row) => ({ id: row.id, version: pluginVersion(row.manifest) })),
    usage: async () => {
      const value = await usageStore().load();
      return value.enabled === true ? value : null;
    },
    send: (payload) => telemetrySend(payload),
    info: (message) => telemetryLog.info(message),
    warn: (message) => telemetryLog.warn(message),
  };
}

export function runTelemetry(sources: PingSources): Promise<void> {
  return runTelemetryWith(telemetryDeps(sources));
}

// The popover's telemetry: 3 s after start, then every hour. Answers the stop function.
export function startTelemetry(sources: PingSources): () => void {
  return scheduleTelemetry(() => runTelemetry(sources), {
    setTimeout: (run, ms) => window.setTimeout(run, ms),
    setInterval: (run, ms) => window.setInterval(run, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    clearInterval: (handle) => window.clearInterval(handle as number),
  });
}

let popoverStarted = false;

// The popover's part at its start, once per page: one app open counted
// (after the usage store loaded) and the telemetry runs scheduled.
export function startPopoverUsage(sources: PingSources): void {
  if (popoverStarted) return;
  popoverStarted = true;
  countAppOpen().catch((error: unknown) => telemetryLog.warn(`usage: ${errorText(error)}`));
  startTelemetry(sources);
}
