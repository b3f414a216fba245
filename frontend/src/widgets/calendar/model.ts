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

export { addDaysTo } from "../../lib/dates";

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

export { monthGrid } from "../../lib/dates";

export { keyTarget, shiftMonth } from "../../lib/dates";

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

export { weekdayInitials } from "../../lib/dates";

export function dayLabel(day: string, locale: string, withYear = false): string {
  const parsed = parseDay(day);
  if (parsed === null) return day;
  const options: Intl.DateTimeFormatOptions = { weekday: "short", day: "numeric", month: "long" };
  if (withYear) options.year = "numeric";
  return formatter(locale, options).format(new Date(parsed.year, parsed.month - 1, parsed.day, 12));
}
