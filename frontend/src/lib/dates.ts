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

// Regions whose weeks start on Sunday, for engines without week data.
const SUNDAY_REGIONS = new Set(["US", "CA", "JP", "BR", "MX", "IL", "KR", "TW", "PH", "IN", "ZA", "SA", "AU", "HK", "PE", "CO", "VE"]);

// The first day of the week in `locale`, as Date.getDay counts (0 Sunday,
// 1 Monday …); a tag without a region takes its language's likeliest one.
export function firstWeekday(locale: string): number {
  try {
    const tag = new Intl.Locale(locale);
    const found = tag as Intl.Locale & { getWeekInfo?: () => { firstDay: number }; weekInfo?: { firstDay: number } };
    const first = found.getWeekInfo?.().firstDay ?? found.weekInfo?.firstDay;
    if (typeof first === "number" && first >= 1 && first <= 7) return first % 7;
    const region = tag.maximize().region;
    return region !== undefined && SUNDAY_REGIONS.has(region) ? 0 : 1;
  } catch {
    return 1;
  }
}

// The locale the week follows: the user's own tag for the interface
// language (en-GB for English from a British desktop), else the language.
export function weekLocale(language: string, preferred: readonly string[] = globalThis.navigator?.languages ?? []): string {
  const base = language.split("-")[0]!.toLowerCase();
  return preferred.find((tag) => tag.split("-")[0]!.toLowerCase() === base) ?? language;
}

export interface GridCell {
  day: number;
  date: string;
  inMonth: boolean;
}

// Weeks from `firstDay` (0 Sunday … 6 Saturday), as many rows as the month needs.
export function monthGrid(year: number, month: number, firstDay = 1): GridCell[][] {
  const first = new Date(year, month - 1, 1, 12);
  const lead = (first.getDay() - firstDay + 7) % 7;
  const length = new Date(year, month, 0, 12).getDate();
  const rows = Math.ceil((lead + length) / 7);
  const grid: GridCell[][] = [];
  for (let row = 0; row < rows; row += 1) {
    const week: GridCell[] = [];
    for (let column = 0; column < 7; column += 1) {
      const date = new Date(year, month - 1, 1 - lead + row * 7 + column, 12);
      week.push({ day: date.getDate(), date: dayOf(date.getTime()), inMonth: date.getMonth() === month - 1 });
    }
    grid.push(week);
  }
  return grid;
}

// The short weekday initials in the display language, from `firstDay` on.
export function weekdayInitials(locale: string, firstDay = 1): string[] {
  const format = new Intl.DateTimeFormat(locale, { weekday: "short" });
  // 2024-01-07 was a Sunday.
  return Array.from({ length: 7 }, (_, index) => (format.format(new Date(2024, 0, 7 + firstDay + index, 12)).charAt(0) || "").toLocaleUpperCase(locale));
}

export const dayText = (year: number, month: number, day: number): string => `${year}-${pad(month)}-${pad(day)}`;

export function addDaysTo(day: string, days: number): string | null {
  const parsed = parseDay(day);
  if (parsed === null) return null;
  const date = new Date(parsed.year, parsed.month - 1, parsed.day + days, 12);
  return dayText(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

// The day a key moves a month grid's focus to: arrows by a day or a week,
// Home and End to the month's ends, PageUp and PageDown by a month.
export const shiftMonth = (year: number, month: number, by: 1 | -1): [number, number] =>
  month + by > 12 ? [year + 1, 1] : month + by < 1 ? [year - 1, 12] : [year, month + by];

export function keyTarget(day: string, key: string): string | null {
  const parsed = parseDay(day);
  if (parsed === null) return null;
  const last = (year: number, month: number) => new Date(year, month, 0, 12).getDate();
  switch (key) {
    case "ArrowLeft":
      return addDaysTo(day, -1);
    case "ArrowRight":
      return addDaysTo(day, 1);
    case "ArrowUp":
      return addDaysTo(day, -7);
    case "ArrowDown":
      return addDaysTo(day, 7);
    case "Home":
      return dayText(parsed.year, parsed.month, 1);
    case "End":
      return dayText(parsed.year, parsed.month, last(parsed.year, parsed.month));
    case "PageUp":
    case "PageDown": {
      const [year, month] = shiftMonth(parsed.year, parsed.month, key === "PageUp" ? -1 : 1);
      return dayText(year, month, Math.min(parsed.day, last(year, month)));
    }
    default:
      return null;
  }
}
