// The time tool's engine: epoch numbers in any unit to dates and back, and
// the relative and full date texts the JWT tool shares.
import { fail, ok, type Result } from "./result";

export const EPOCH_UNITS = ["s", "ms", "us", "ns"] as const;
export type EpochUnit = (typeof EPOCH_UNITS)[number];

export const MAX_DATE_MS = 8.64e15;

const RELATIVE_UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 86_400_000],
  ["day", 86_400_000],
  ["hour", 3_600_000],
  ["minute", 60_000],
  ["second", 1000],
];

export function relativeText(ms: number, nowMs: number, locale: string): string {
  const format = new Intl.RelativeTimeFormat(locale, { style: "narrow", numeric: "auto" });
  const distance = ms - nowMs;
  if (Math.abs(distance) < 45_000) return format.format(0, "second");
  for (const [unit, size] of RELATIVE_UNITS) {
    if (Math.abs(distance) >= size) return format.format(Math.round(distance / size), unit);
  }
  return format.format(Math.round(distance / 1000), "second");
}

export function fullDateTime(ms: number, locale: string, timeZone?: string): string {
  const options: Intl.DateTimeFormatOptions = { dateStyle: "full", timeStyle: "medium" };
  if (timeZone) options.timeZone = timeZone;
  return new Intl.DateTimeFormat(locale, options).format(new Date(ms));
}
// ---- epoch time -------------------------------------------------------------------

export function epochUnitOf(n: number): EpochUnit {
  const size = Math.abs(n);
  if (size < 1e12) return "s";
  if (size < 1e15) return "ms";
  if (size < 1e18) return "us";
  return "ns";
}

export function epochToMs(n: number): number {
  const unit = epochUnitOf(n);
  if (unit === "s") return n * 1000;
  if (unit === "ms") return n;
  if (unit === "us") return n / 1000;
  return n / 1e6;
}

export interface EpochReading {
  ms: number;
  seconds: number;
  unit: EpochUnit;
  iso: string;
  local: string;
  relative: string;
}

export function parseEpoch(text: string, nowMs: number, locale: string, timeZone?: string): Result<EpochReading> | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (!/^-?\d+(\.\d+)?$/.test(trimmed)) return fail("devtools.errors.notNumber");
  const n = Number(trimmed);
  const ms = epochToMs(n);
  if (!Number.isFinite(ms) || Math.abs(ms) > MAX_DATE_MS) return fail("devtools.errors.outOfRange");
  return ok({
    ms,
    seconds: Math.floor(ms / 1000),
    unit: epochUnitOf(n),
    iso: new Date(ms).toISOString(),
    local: fullDateTime(ms, locale, timeZone),
    relative: relativeText(ms, nowMs, locale),
  });
}

// `tzOffsetMin` as Date#getTimezoneOffset gives it: minutes from local time to UTC.
export function toDatetimeLocal(ms: number, tzOffsetMin: number): string {
  const local = new Date(ms - tzOffsetMin * 60_000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${String(local.getUTCFullYear()).padStart(4, "0")}-${two(local.getUTCMonth() + 1)}-${two(local.getUTCDate())}T${two(local.getUTCHours())}:${two(local.getUTCMinutes())}:${two(local.getUTCSeconds())}`;
}

// The inverse for a "YYYY-MM-DDTHH:MM[:SS]" text; null when it is not one.
export function fromDatetimeLocal(text: string, tzOffsetMin: number): number | null {
  const parts = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text.trim());
  if (!parts) return null;
  const [y, mo, d, h, mi] = parts.slice(1, 6).map(Number) as [number, number, number, number, number];
  const utc = Date.UTC(y, mo - 1, d, h, mi, parts[6] === undefined ? 0 : Number(parts[6]));
  return Number.isFinite(utc) ? utc + tzOffsetMin * 60_000 : null;
}
