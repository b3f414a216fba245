import type { TimerEntry, TimerStatus } from "../../commands/timers";

// The timer widget's rules: reading durations, the texts of times, the
// stopwatch, the recent list and which timer list may replace the shown one.

export const MAX_RUNNING = 10;
export const MAX_DURATION_MS = 86_400_000;
export const MAX_RECENT = 6;
export const MAX_LAPS = 99;
export const TICK_MS = 250;

export const PRESETS: { text: string; ms: number }[] = [
  { text: "1 min", ms: 60_000 },
  { text: "5 min", ms: 300_000 },
  { text: "10 min", ms: 600_000 },
  { text: "15 min", ms: 900_000 },
  { text: "30 min", ms: 1_800_000 },
  { text: "1 h", ms: 3_600_000 },
];

export type DurationError = "empty" | "invalid" | "tooLong";
export type DurationReading = { ms: number } | { error: DurationError };

const UNITS: Record<string, number> = {};
for (const unit of ["h", "hs", "hr", "hrs", "hora", "horas", "hour", "hours"]) UNITS[unit] = 3600;
for (const unit of ["m", "min", "mins", "minuto", "minutos", "minute", "minutes"]) UNITS[unit] = 60;
for (const unit of ["s", "seg", "segs", "segundo", "segundos", "sec", "secs", "second", "seconds"]) UNITS[unit] = 1;

const PLAIN = /^\d+(?:\.\d+)?$/;
const COLONS = /^\d+(?::\d{1,2}){1,2}$/;
const TOKEN = /(\d+(?:\.\d+)?)\s*([a-z]*)\s*/y;

// Seconds of a text of number-and-unit tokens, or null when it is not one.
function tokenSeconds(text: string): number | null {
  TOKEN.lastIndex = 0;
  let seconds = 0;
  let previous = Infinity;
  while (TOKEN.lastIndex < text.length) {
    const start = TOKEN.lastIndex;
    const match = TOKEN.exec(text);
    if (match === null || match.index !== start) return null;
    const value = Number(match[1]);
    const unit = match[2] ?? "";
    let size: number;
    if (unit === "") {
      // A bare number is the minutes after an hours token, and only last.
      if (previous !== 3600 || TOKEN.lastIndex < text.length) return null;
      size = 60;
    } else {
      const known = UNITS[unit];
      if (known === undefined) return null;
      size = known;
    }
    if (size >= previous) return null;
    previous = size;
    seconds += value * size;
  }
  return seconds;
}

export function parseDuration(raw: string): DurationReading {
  const text = raw.trim().toLowerCase().replace(/,/g, ".");
  if (text === "") return { error: "empty" };
  let seconds: number | null;
  if (PLAIN.test(text)) {
    seconds = Number(text) * 60;
  } else if (COLONS.test(text)) {
    const parts = text.split(":").map(Number);
    if (parts.slice(1).some((part) => part >= 60)) return { error: "invalid" };
    const [first = 0, second = 0, third] = parts;
    seconds = third === undefined ? first * 60 + second : first * 3600 + second * 60 + third;
  } else {
    seconds = tokenSeconds(text);
  }
  if (seconds === null) return { error: "invalid" };
  const ms = Math.round(seconds) * 1000;
  if (!Number.isFinite(ms) || ms <= 0) return { error: "invalid" };
  if (ms > MAX_DURATION_MS) return { error: "tooLong" };
  return { ms };
}

const pad = (value: number) => String(value).padStart(2, "0");

// Minutes and two-digit seconds, the seconds rounded up.
export function clockText(ms: number): string {
  const seconds = Math.ceil(Math.max(0, ms) / 1000);
  return `${Math.floor(seconds / 60)}:${pad(seconds % 60)}`;
}

// "N s" under a minute, else the non-zero parts of "N h", "N min", "N s".
export function durationText(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds} s`;
  const parts: string[] = [];
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  if (hours > 0) parts.push(`${hours} h`);
  if (minutes > 0) parts.push(`${minutes} min`);
  if (rest > 0) parts.push(`${rest} s`);
  return parts.join(" ");
}

// A row of the window's list; provisional rows have negative ids.
export interface TimerRow extends TimerEntry {
  remainingMs: number;
}

export function rowOf(entry: TimerEntry, now: number): TimerRow {
  return { ...entry, remainingMs: entry.status === "running" ? Math.max(0, entry.endsAt - now) : 0 };
}

// What a row shows at `now`: a running row whose time has passed shows as finished.
export function shownStatus(row: TimerEntry, now: number): TimerStatus {
  return row.status === "running" && row.endsAt > now ? "running" : "done";
}

// A list replaces the shown one only when it is newer; after a failed
// command the list read right after it may be as new.
export function acceptsRev(rev: number, applied: number, allowEqual: boolean): boolean {
  return applied < 0 || rev > applied || (allowEqual && rev === applied);
}

export type TimerSummary = { kind: "idle" } | { kind: "done" | "running"; row: TimerEntry; count: number };

// For compact views: the first finished timer, else the running one that ends first.
export function summary(rows: readonly TimerEntry[], now: number): TimerSummary {
  if (rows.length === 0) return { kind: "idle" };
  const done = rows.find((row) => shownStatus(row, now) === "done");
  if (done) return { kind: "done", row: done, count: rows.length };
  const first = rows.reduce((best, row) => (row.endsAt < best.endsAt || (row.endsAt === best.endsAt && row.id < best.id) ? row : best));
  return { kind: "running", row: first, count: rows.length };
}

export interface RecentTimer {
  ms: number;
  label: string;
}

export function pushRecent(recent: readonly RecentTimer[], entry: RecentTimer): RecentTimer[] {
  return [entry, ...recent.filter((item) => item.ms !== entry.ms || item.label !== entry.label)].slice(0, MAX_RECENT);
}

// notify is true only when timers may notify and the desktop lets them.
export function noticeChoice(allowed: boolean, permission: "granted" | "denied" | "default"): { notify: boolean; muteReason: string | null } {
  const granted = allowed && permission === "granted";
  return { notify: granted, muteReason: granted ? null : allowed ? "denied" : "muted" };
}

// The assistant's duration: minutes and seconds, each a non-negative number when given.
export function agentDuration(minutes: unknown, seconds: unknown): number {
  const read = (value: unknown, name: string): number => {
    if (value === undefined || value === null) return 0;
    const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
    if (typeof number !== "number" || !Number.isFinite(number) || number < 0) {
      throw new Error(`'${name}' must be a non-negative number, got ${JSON.stringify(value)}.`);
    }
    return number;
  };
  const ms = Math.round(read(minutes, "minutes") * 60_000 + read(seconds, "seconds") * 1000);
  if (ms <= 0) throw new Error("The duration must be above 0: give 'minutes' and/or 'seconds'.");
  if (ms > MAX_DURATION_MS) throw new Error("The duration must be at most 24 hours (1440 minutes).");
  return ms;
}

export interface Stopwatch {
  startedAt: number | null;
  accumulatedMs: number;
  laps: number[];
}

export const IDLE_STOPWATCH: Stopwatch = { startedAt: null, accumulatedMs: 0, laps: [] };

export function stopwatchOf(value: unknown): Stopwatch {
  if (typeof value !== "object" || value === null) return IDLE_STOPWATCH;
  const record = value as Record<string, unknown>;
  const startedAt = typeof record.startedAt === "number" && Number.isFinite(record.startedAt) ? record.startedAt : null;
  const accumulatedMs = typeof record.accumulatedMs === "number" && Number.isFinite(record.accumulatedMs) ? Math.max(0, record.accumulatedMs) : 0;
  const laps = Array.isArray(record.laps) ? record.laps.filter((lap): lap is number => typeof lap === "number" && Number.isFinite(lap)) : [];
  return { startedAt, accumulatedMs, laps: laps.slice(-MAX_LAPS) };
}

export function elapsed(watch: Stopwatch, now: number): number {
  return watch.accumulatedMs + (watch.startedAt === null ? 0 : Math.max(0, now - watch.startedAt));
}

export function startStopwatch(watch: Stopwatch, now: number): Stopwatch {
  return watch.startedAt === null ? { ...watch, startedAt: now } : watch;
}

export function pauseStopwatch(watch: Stopwatch, now: number): Stopwatch {
  return watch.startedAt === null ? watch : { ...watch, startedAt: null, accumulatedMs: elapsed(watch, now) };
}

export function lapStopwatch(watch: Stopwatch, now: number): Stopwatch {
  return watch.startedAt === null ? watch : { ...watch, laps: [...watch.laps, elapsed(watch, now)].slice(-MAX_LAPS) };
}

// Each lap's own time: the difference to the lap before it.
export function lapSplits(laps: readonly number[]): number[] {
  return laps.map((lap, index) => lap - (index === 0 ? 0 : (laps[index - 1] ?? 0)));
}

// m:ss.t under an hour, h:mm:ss.t from an hour on.
export function stopwatchText(ms: number): string {
  const tenths = Math.floor(ms / 100) % 10;
  const seconds = Math.floor(ms / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (hours === 0) return `${minutes}:${pad(seconds % 60)}.${tenths}`;
  return `${hours}:${pad(minutes)}:${pad(seconds % 60)}.${tenths}`;
}
