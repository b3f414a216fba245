import { parseDay } from "../../lib/dates";

// The calendar's day notes and the calendar arithmetic of its month grid.

export interface CalendarEvent {
  id: string;
  date: string;
  text: string;
  // The calendar file's event it came from, when it was imported.
  uid?: string;
}

export interface CalendarData {
  version: 1;
  events: CalendarEvent[];
}

export const DEFAULT_CALENDAR: CalendarData = { version: 1, events: [] };

const pad = (n: number) => String(n).padStart(2, "0");
export const dayText = (year: number, month: number, day: number): string => `${year}-${pad(month)}-${pad(day)}`;

export function addDaysTo(day: string, days: number): string | null {
  const parsed = parseDay(day);
  if (parsed === null) return null;
  const date = new Date(parsed.year, parsed.month - 1, parsed.day + days, 12);
  return dayText(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

// The note already there for the same imported event (same uid, day and
// text) or, without a uid, the same day and text.
export function sameNote(data: CalendarData, date: string, text: string, uid?: string): CalendarEvent | undefined {
  const trimmed = text.trim();
  return data.events.find((event) => event.date === date && event.text === trimmed && (uid === undefined || event.uid === uid));
}

export function addNote(data: CalendarData, date: string, text: string, id: string, uid?: string): CalendarData {
  const trimmed = text.trim();
  if (trimmed === "" || parseDay(date) === null) return data;
  const event: CalendarEvent = { id, date: date.trim(), text: trimmed };
  if (uid !== undefined && uid !== "") event.uid = uid;
  return { ...data, events: [...data.events, event] };
}

export const removeNote = (data: CalendarData, id: string): CalendarData => ({ ...data, events: data.events.filter((event) => event.id !== id) });

export function setNoteText(data: CalendarData, id: string, text: string): CalendarData {
  const trimmed = text.trim();
  if (trimmed === "") return data;
  return { ...data, events: data.events.map((event) => (event.id === id ? { ...event, text: trimmed } : event)) };
}

export function setNoteDate(data: CalendarData, id: string, date: string): CalendarData {
  if (parseDay(date) === null) return data;
  return { ...data, events: data.events.map((event) => (event.id === id ? { ...event, date: date.trim() } : event)) };
}

export const notesOfDay = (data: CalendarData, day: string): CalendarEvent[] => data.events.filter((event) => event.date === day);
export const daysWithNotes = (data: CalendarData): Set<string> => new Set(data.events.map((event) => event.date));

export function noteRange(data: CalendarData, from?: string, to?: string): CalendarEvent[] {
  return data.events
    .map((event, index) => ({ event, index }))
    .filter(({ event }) => (from === undefined || event.date >= from) && (to === undefined || event.date <= to))
    .sort((a, b) => (a.event.date === b.event.date ? a.index - b.index : a.event.date < b.event.date ? -1 : 1))
    .map(({ event }) => event);
}

export function upcomingGroups(data: CalendarData, today: string): { day: string; notes: CalendarEvent[] }[] {
  const groups: { day: string; notes: CalendarEvent[] }[] = [];
  for (const event of noteRange(data, today)) {
    const last = groups[groups.length - 1];
    if (last !== undefined && last.day === event.date) last.notes.push(event);
    else groups.push({ day: event.date, notes: [event] });
  }
  return groups;
}

export function findNotes(data: CalendarData, reference: string): CalendarEvent[] {
  const wanted = reference.trim();
  if (wanted === "") return [];
  const byId = data.events.filter((event) => event.id === wanted);
  if (byId.length > 0) return byId;
  const lower = wanted.toLowerCase();
  const equal = data.events.filter((event) => event.text.toLowerCase() === lower);
  if (equal.length > 0) return equal;
  return data.events.filter((event) => event.text.toLowerCase().includes(lower));
}

export interface GridCell {
  day: number;
  date: string;
  inMonth: boolean;
}

// Weeks from Monday, as many rows as the month needs.
export function monthGrid(year: number, month: number): GridCell[][] {
  const first = new Date(year, month - 1, 1, 12);
  const lead = (first.getDay() + 6) % 7;
  const length = new Date(year, month, 0, 12).getDate();
  const rows = Math.ceil((lead + length) / 7);
  const grid: GridCell[][] = [];
  for (let row = 0; row < rows; row += 1) {
    const week: GridCell[] = [];
    for (let column = 0; column < 7; column += 1) {
      const date = new Date(year, month - 1, 1 - lead + row * 7 + column, 12);
      week.push({ day: date.getDate(), date: dayText(date.getFullYear(), date.getMonth() + 1, date.getDate()), inMonth: date.getMonth() === month - 1 });
    }
    grid.push(week);
  }
  return grid;
}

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

const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (found === undefined) {
    found = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, found);
  }
  return found;
}

export function monthNames(locale: string): string[] {
  return Array.from({ length: 12 }, (_, index) => {
    const name = formatter(locale, { month: "long" }).format(new Date(2024, index, 1, 12));
    return name.charAt(0).toLocaleUpperCase(locale) + name.slice(1);
  });
}

export function weekdayInitials(locale: string): string[] {
  // 2024-01-01 was a Monday.
  return Array.from({ length: 7 }, (_, index) =>
    (
      formatter(locale, { weekday: "short" })
        .format(new Date(2024, 0, 1 + index, 12))
        .charAt(0) || ""
    ).toLocaleUpperCase(locale),
  );
}

export function dayLabel(day: string, locale: string, withYear = false): string {
  const parsed = parseDay(day);
  if (parsed === null) return day;
  const options: Intl.DateTimeFormatOptions = { weekday: "short", day: "numeric", month: "long" };
  if (withYear) options.year = "numeric";
  return formatter(locale, options).format(new Date(parsed.year, parsed.month - 1, parsed.day, 12));
}
