// Local usage statistics: how often the popover and each widget were opened,
// per day. Pure functions over the stored record; the store wiring is in
// index.ts.

export interface WidgetUsage {
  opens: number;
  lastUsed: string;
}

export interface UsageRecord {
  version: 1;
  enabled: boolean;
  installedAt?: string;
  totalOpens: number;
  dailyOpens: Record<string, number>;
  byWidget: Record<string, WidgetUsage>;
  dailyLog: Record<string, Record<string, number>>;
}

export const USAGE_STORE = "usage";
export const USAGE_DEFAULTS: UsageRecord = {
  version: 1,
  enabled: false,
  totalOpens: 0,
  dailyOpens: {},
  byWidget: {},
  dailyLog: {},
};

export const DAY_MS = 86_400_000;
export const USAGE_KEEP_MS = 90 * DAY_MS;

// "YYYY-MM-DD" of the instant in UTC.
export function dayOf(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

const isoOf = (ms: number): string => new Date(ms).toISOString();

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function withUsageEnabled(usage: UsageRecord, on: boolean, nowMs: number): UsageRecord {
  const next: UsageRecord = { ...usage, enabled: on };
  if (on && usage.installedAt === undefined) next.installedAt = isoOf(nowMs);
  return next;
}

// Days before the day of (now - 90 days) leave dailyLog and dailyOpens; the
// record itself is answered when nothing was that old.
export function pruneUsage(usage: UsageRecord, nowMs: number): UsageRecord {
  const oldest = dayOf(nowMs - USAGE_KEEP_MS);
  const keep = <V>(days: Record<string, V>): Record<string, V> | null => {
    const stale = Object.keys(days).filter((day) => day < oldest);
    if (stale.length === 0) return null;
    const kept = { ...days };
    for (const day of stale) delete kept[day];
    return kept;
  };
  const dailyLog = keep(usage.dailyLog);
  const dailyOpens = keep(usage.dailyOpens);
  if (dailyLog === null && dailyOpens === null) return usage;
  return { ...usage, dailyLog: dailyLog ?? usage.dailyLog, dailyOpens: dailyOpens ?? usage.dailyOpens };
}

export function withAppOpen(usage: UsageRecord, nowMs: number): UsageRecord {
  if (!usage.enabled) return usage;
  const today = dayOf(nowMs);
  return pruneUsage(
    {
      ...usage,
      totalOpens: count(usage.totalOpens) + 1,
      dailyOpens: { ...usage.dailyOpens, [today]: count(usage.dailyOpens[today]) + 1 },
    },
    nowMs,
  );
}

export function withWidgetOpens(usage: UsageRecord, ids: readonly string[], nowMs: number): UsageRecord {
  if (!usage.enabled || ids.length === 0) return usage;
  const today = dayOf(nowMs);
  const lastUsed = isoOf(nowMs);
  const byWidget = { ...usage.byWidget };
  const day = { ...(usage.dailyLog[today] ?? {}) };
  for (const id of ids) {
    byWidget[id] = { opens: count(byWidget[id]?.opens) + 1, lastUsed };
    day[id] = count(day[id]) + 1;
  }
  return pruneUsage({ ...usage, byWidget, dailyLog: { ...usage.dailyLog, [today]: day } }, nowMs);
}

// The popover starts per day stay, so the ping's seven-day count survives a reset.
export function withUsageReset(usage: UsageRecord): UsageRecord {
  return { ...usage, totalOpens: 0, byWidget: {}, dailyLog: {} };
}

export interface UsageSince {
  appOpens: number;
  widgetOpens: Record<string, number>;
}

// Sums from `day` on, that day included.
export function usageSince(usage: UsageRecord, day: string): UsageSince {
  let appOpens = 0;
  for (const [date, opens] of Object.entries(usage.dailyOpens)) {
    if (date >= day) appOpens += count(opens);
  }
  const widgetOpens: Record<string, number> = {};
  for (const [date, widgets] of Object.entries(usage.dailyLog)) {
    if (date < day) continue;
    for (const [id, opens] of Object.entries(widgets)) widgetOpens[id] = (widgetOpens[id] ?? 0) + count(opens);
  }
  return { appOpens, widgetOpens };
}

export interface UsageSummary {
  totalOpens: number;
  topWidget: string | null;
  activeDays: number;
}

export function usageSummary(usage: UsageRecord): UsageSummary {
  let topWidget: string | null = null;
  let topOpens = 0;
  for (const [id, widget] of Object.entries(usage.byWidget)) {
    const opens = count(widget.opens);
    if (topWidget === null || opens > topOpens) {
      topWidget = id;
      topOpens = opens;
    }
  }
  return { totalOpens: count(usage.totalOpens), topWidget, activeDays: Object.keys(usage.dailyLog).length };
}
