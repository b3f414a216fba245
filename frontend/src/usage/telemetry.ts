import { errorText } from "../log";
import { dayOf, usageSince, type UsageRecord } from "./model";

// The daily anonymous telemetry ping: assembled and queued in the popover so
// that days without network are sent later, oldest first.

export const TELEMETRY_OUTBOX_STORE = "telemetry-outbox";
export const OUTBOX_MAX = 120;
export const USAGE_WINDOW_MS = 518_400_000; // six days back through today
export const TELEMETRY_FIRST_RUN_MS = 3_000;
export const TELEMETRY_PERIOD_MS = 3_600_000;

export interface PluginVersion {
  id: string;
  version: string;
}

export interface Ping {
  v: 1;
  deviceId: string;
  date: string;
  appVersion: string;
  platform: string;
  osMajor: string;
  locale: string;
  firstSeen: string;
  widgetsEnabled: string[];
  pluginsInstalled: PluginVersion[];
  usage?: { appOpens7d: number; widgetOpens7d: Record<string, number> };
}

export interface QueuedPing {
  date: string;
  payload: Ping;
}

export interface TelemetryOutbox {
  pings: QueuedPing[];
}

export const OUTBOX_DEFAULTS: TelemetryOutbox = { pings: [] };

// The device record's telemetry fields.
export interface TelemetryDevice {
  telemetryEnabled?: boolean;
  telemetryDeviceId?: string;
  telemetryFirstSeen?: string;
  telemetryLastPingDay?: string;
}

export function platformFamily(name: string): "macos" | "windows" | "linux" | "unknown" {
  switch (name) {
    case "macos":
    case "darwin":
      return "macos";
    case "windows":
      return "windows";
    case "linux":
      return "linux";
    default:
      return "unknown";
  }
}

// The leading number of an operating-system version, "" when it is not all digits.
export function osMajor(version: string): string {
  const head = version.split(".")[0] ?? "";
  return /^[0-9]+$/.test(head) ? head : "";
}

export interface PingFacts {
  deviceId: string;
  date: string;
  appVersion: string;
  platform: string;
  osVersion: string;
  locale: string;
  firstSeen: string;
  widgetsEnabled: readonly string[];
  pluginsInstalled: readonly { id: string; version?: string | null }[];
  // Only when usage statistics are on.
  usage: UsageRecord | null;
  nowMs: number;
}

const byteOrder = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

export function buildPing(facts: PingFacts): Ping {
  const ping: Ping = {
    v: 1,
    deviceId: facts.deviceId,
    date: facts.date,
    appVersion: facts.appVersion,
    platform: platformFamily(facts.platform),
    osMajor: osMajor(facts.osVersion),
    locale: facts.locale,
    firstSeen: facts.firstSeen,
    widgetsEnabled: [...facts.widgetsEnabled].sort(byteOrder),
    pluginsInstalled: facts.pluginsInstalled.map((plugin) => ({ id: plugin.id, version: plugin.version || "0.0.0" })).sort((a, b) => byteOrder(a.id, b.id)),
  };
  if (facts.usage !== null) {
    const since = usageSince(facts.usage, dayOf(facts.nowMs - USAGE_WINDOW_MS));
    ping.usage = { appOpens7d: since.appOpens, widgetOpens7d: since.widgetOpens };
  }
  return ping;
}

// One ping per date (the newer replaces the older), oldest first, the newest OUTBOX_MAX kept.
export function queuePing(pings: readonly QueuedPing[], queued: QueuedPing): QueuedPing[] {
  const next = pings.filter((ping) => ping.date !== queued.date);
  next.push(queued);
  next.sort((a, b) => byteOrder(a.date, b.date));
  return next.slice(Math.max(0, next.length - OUTBOX_MAX));
}

// The receiver refused the ping for good: "rejected:" at the start or after a non-word character.
export function isRejection(error: string): boolean {
  return /(^|\W)rejected:/i.test(error);
}

export interface FlushResult {
  pings: QueuedPing[];
  sent: number;
  dropped: number;
}

// Sends in order until a failure that is not a refusal; what was not sent stays.
export async function flushPings(pings: readonly QueuedPing[], send: (payload: Ping) => Promise<void>): Promise<FlushResult> {
  const rest = [...pings];
  let sent = 0;
  let dropped = 0;
  while (rest.length > 0) {
    try {
      await send(rest[0]!.payload);
      sent += 1;
    } catch (error) {
      if (!isRejection(errorText(error))) break;
      dropped += 1;
    }
    rest.shift();
  }
  return { pings: rest, sent, dropped };
}

export function flushLine(result: FlushResult): string {
  return `telemetry flushed ${result.sent} ping(s)` + (result.dropped > 0 ? `, dropped ${result.dropped} rejected` : "");
}

// What one run reads and writes; index.ts binds it to the stores and the host.
export interface TelemetryDeps {
  now(): number;
  randomId(): string;
  loadDevice(): Promise<TelemetryDevice>;
  // Lays the fields over the stored record as it is now.
  updateDevice(change: (current: TelemetryDevice) => TelemetryDevice): Promise<void>;
  loadOutbox(): Promise<QueuedPing[]>;
  saveOutbox(pings: QueuedPing[]): Promise<void>;
  appVersion(): Promise<string>;
  platform(): Promise<string>;
  osVersion(): Promise<string>;
  locale(): Promise<string>;
  widgetsEnabled(): Promise<string[]>;
  // Empty when the list cannot be read.
  pluginsInstalled(): Promise<{ id: string; version?: string | null }[]>;
  // The usage record when the statistics are on, else null.
  usage(): Promise<UsageRecord | null>;
  send(payload: Ping): Promise<void>;
  info(message: string): void;
  warn(message: string): void;
}

async function runOnce(deps: TelemetryDeps): Promise<void> {
  const device = await deps.loadDevice();
  if (device.telemetryEnabled !== true) {
    const pings = await deps.loadOutbox();
    if (pings.length > 0) await deps.saveOutbox([]);
    return;
  }

  const nowMs = deps.now();
  const today = dayOf(nowMs);
  let outbox = await deps.loadOutbox();
  if (device.telemetryLastPingDay !== today) {
    let { telemetryDeviceId: deviceId, telemetryFirstSeen: firstSeen } = device;
    if (!deviceId || !firstSeen) {
      const madeId = deps.randomId();
      // Another window may have made them meanwhile; its values win.
      await deps.updateDevice((current) => {
        deviceId = current.telemetryDeviceId || deviceId || madeId;
        firstSeen = current.telemetryFirstSeen || firstSeen || today;
        return { ...current, telemetryDeviceId: deviceId, telemetryFirstSeen: firstSeen };
      });
    }
    const [appVersion, platform, osVersion, locale, widgetsEnabled, pluginsInstalled, usage] = await Promise.all([
      deps.appVersion(),
      deps.platform(),
      deps.osVersion(),
      deps.locale(),
      deps.widgetsEnabled(),
      deps.pluginsInstalled().catch(() => []),
      deps.usage(),
    ]);
    const payload = buildPing({
      deviceId: deviceId!,
      date: today,
      appVersion,
      platform,
      osVersion,
      locale,
      firstSeen: firstSeen!,
      widgetsEnabled,
      pluginsInstalled,
      usage,
      nowMs,
    });
    outbox = queuePing(outbox, { date: today, payload });
    await deps.saveOutbox(outbox);
    await deps.updateDevice((current) => ({ ...current, telemetryLastPingDay: today }));
  }

  const result = await flushPings(outbox, deps.send);
  if (result.sent > 0 || result.dropped > 0) {
    await deps.saveOutbox(result.pings);
    deps.info(flushLine(result));
  }
}

// One telemetry run; never rejects.
export async function runTelemetry(deps: TelemetryDeps): Promise<void> {
  try {
    await runOnce(deps);
  } catch (error) {
    deps.warn(`telemetry ping skipped: ${errorText(error)}`);
  }
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  setInterval(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  clearInterval(handle: unknown): void;
}

// 3 s after start, then every hour; answers the stop function.
export function scheduleTelemetry(run: () => Promise<void>, timers: Timers): () => void {
  let interval: unknown = null;
  const first = timers.setTimeout(() => {
    void run();
    interval = timers.setInterval(() => void run(), TELEMETRY_PERIOD_MS);
  }, TELEMETRY_FIRST_RUN_MS);
  return () => {
    timers.clearTimeout(first);
    if (interval !== null) timers.clearInterval(interval);
  };
}
