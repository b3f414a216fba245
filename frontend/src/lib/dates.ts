// Local-calendar days ("YYYY-MM-DD") and relative times.

export interface Day {
  year: number;
  month: number;
  day: number;
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

export function parseDay(text: string): Day | null {
  const match = DAY.exec(text.trim());
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  // The Date constructor rolls 2026-02-30 over into March.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return { year, month, day };
}

export function isDay(text: string): boolean {
  return parseDay(text) !== null;
}

const inRange = (value: number, max: number) => Number.isInteger(value) && value >= 0 && value <= max;

export function dayTimeToMs(day: string, hour: number, minute: number, second: number): number | null {
  const parsed = parseDay(day);
  if (parsed === null || !inRange(hour, 23) || !inRange(minute, 59) || !inRange(second, 59)) return null;
  return new Date(parsed.year, parsed.month - 1, parsed.day, hour, minute, second).getTime();
}

const pad = (n: number) => String(n).padStart(2, "0");

export function dayOf(ms: number): string {
  const date = new Date(ms);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function msToNextMidnight(ms: number): number {
  const date = new Date(ms);
  const midnight = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1).getTime();
  return Math.max(1000, midnight - ms);
}

const NOW_WITHIN_MS = 45_000;
const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 31_536_000],
  ["day", 86_400],
  ["hour", 3_600],
  ["minute", 60],
];

const formatters = new Map<string, Intl.RelativeTimeFormat>();

function formatter(locale: string, numeric: "auto" | "always"): Intl.RelativeTimeFormat {
  const key = `${locale}|${numeric}`;
  let made = formatters.get(key);
  if (made === undefined) {
    made = new Intl.RelativeTimeFormat(locale, numeric === "auto" ? { numeric } : { numeric, style: "narrow" });
    formatters.set(key, made);
  }
  return made;
}

// The largest of year, day, hour, minute and second that fits; months and
// weeks are never used.
export function relativeTime(deltaMs: number, locale: string): string {
  if (Math.abs(deltaMs) < NOW_WITHIN_MS) return formatter(locale, "auto").format(0, "second");
  const seconds = deltaMs / 1000;
  const [unit, size] = UNITS.find(([, size]) => Math.abs(seconds) >= size) ?? ["second", 1];
  return formatter(locale, "always").format(Math.round(seconds / size), unit);
}
