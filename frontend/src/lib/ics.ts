import { WINDOWS_TIME_ZONES } from "./ics-zones";

// A small, forgiving reader of calendar files (iCalendar) that keeps what the
// import dialog needs, and the pure moment, text and address helpers it uses.

export type IcsMoment =
  { kind: "date"; date: string } | { kind: "utc"; stamp: string } | { kind: "zoned"; stamp: string; tz: string } | { kind: "floating"; stamp: string };

export type IcsWarning = "tz-unknown" | "assumed-end" | "truncated" | "exceptions-dropped" | "recurrence-patch";

export interface IcsEvent {
  uid: string | null;
  summary: string;
  description: string;
  location: string;
  organizer: string | null;
  start: IcsMoment;
  end: IcsMoment;
  rrule: string | null;
  warnings: IcsWarning[];
}

export interface IcsParse {
  method: string | null;
  events: IcsEvent[];
  dropped: number;
}

export type IcsClass = { kind: "empty" } | { kind: "ok" | "cancel" | "reply"; events: IcsEvent[]; dropped: number };

export const ICS_MAX_EVENTS = 25;
export const ICS_ALARM_LEAD_MINUTES = [5, 10, 15, 30, 60] as const;
const SUMMARY_MAX = 500;
const LOCATION_MAX = 500;
const DESCRIPTION_MAX = 4000;
const TIMED_DEFAULT_MINUTES = 60;
const DAY_MINUTES = 1440;
const GOOGLE_TEMPLATE = "https://calendar.google.com/calendar/render";

export function unfoldIcsLines(text: string): string[] {
  const lines: string[] = [];
  for (const raw of text.replace(/\r\n/g, "\n").replace(/\r/g, "\n").split("\n")) {
    if ((raw.startsWith(" ") || raw.startsWith("\t")) && lines.length > 0) lines[lines.length - 1] += raw.slice(1);
    else lines.push(raw);
  }
  return lines.filter((line) => line !== "");
}

export interface IcsLine {
  name: string;
  params: Map<string, string>;
  value: string;
}

function splitOutsideQuotes(text: string, separator: string): string[] {
  const pieces: string[] = [];
  let quoted = false;
  let start = 0;
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index];
    if (char === '"') quoted = !quoted;
    else if (char === separator && !quoted) {
      pieces.push(text.slice(start, index));
      start = index + 1;
    }
  }
  pieces.push(text.slice(start));
  return pieces;
}

export function parseIcsLine(line: string): IcsLine | null {
  let quoted = false;
  let colon = -1;
  for (let index = 0; index < line.length; index += 1) {
    if (line[index] === '"') quoted = !quoted;
    else if (line[index] === ":" && !quoted) {
      colon = index;
      break;
    }
  }
  if (colon < 0) return null;
  const [first = "", ...rest] = splitOutsideQuotes(line.slice(0, colon), ";");
  const name = first.toUpperCase();
  if (name === "") return null;
  const params = new Map<string, string>();
  for (const piece of rest) {
    const equals = piece.indexOf("=");
    if (equals < 0) continue;
    let value = piece.slice(equals + 1);
    if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.slice(1, -1);
    params.set(piece.slice(0, equals).toUpperCase(), value);
  }
  return { name, params, value: line.slice(colon + 1) };
}

export function unescapeIcsText(text: string): string {
  let out = "";
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index]!;
    if (char !== "\\" || index === text.length - 1) {
      out += char;
      continue;
    }
    const next = text[index + 1]!;
    index += 1;
    if (next === "n" || next === "N") out += "\n";
    else if (next !== "r" && next !== "R") out += next;
  }
  return out;
}

const zoneCache = new Map<string, boolean>();

function zoneKnown(name: string): boolean {
  let known = zoneCache.get(name);
  if (known === undefined) {
    try {
      new Intl.DateTimeFormat("en-US", { timeZone: name });
      known = true;
    } catch {
      known = false;
    }
    zoneCache.set(name, known);
  }
  return known;
}

export function resolveIcsTimeZone(tzid: string): string | null {
  const name = tzid.trim();
  if (name === "") return null;
  if (zoneKnown(name)) return name;
  const windows = WINDOWS_TIME_ZONES.get(name.toUpperCase());
  if (windows !== undefined) return windows;
  const segments = name.split("/").filter((segment) => segment !== "");
  if (segments.length >= 2) {
    const tail = segments.slice(-2).join("/");
    if (zoneKnown(tail)) return tail;
  }
  return null;
}

export function parseIcsMoment(line: IcsLine, warn: (code: IcsWarning) => void): IcsMoment | null {
  const value = line.value.trim();
  if (/^\d{8}$/.test(value)) return { kind: "date", date: `${value.slice(0, 4)}-${value.slice(4, 6)}-${value.slice(6, 8)}` };
  const match = /^(\d{8}T\d{6})(Z?)$/.exec(value);
  if (match === null) return null;
  const stamp = match[1]!;
  if (match[2] === "Z") return { kind: "utc", stamp: `${stamp}Z` };
  const tzid = line.params.get("TZID")?.trim() ?? "";
  if (tzid !== "") {
    const tz = resolveIcsTimeZone(tzid);
    if (tz !== null) return { kind: "zoned", stamp, tz };
    warn("tz-unknown");
  }
  return { kind: "floating", stamp };
}

export function parseIcsDuration(text: string): number | null {
  const match = /^(-)?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/.exec(text.trim());
  if (match === null || match.slice(2).every((part) => part === undefined)) return null;
  const [weeks, days, hours, minutes, seconds] = match.slice(2).map((part) => Number(part ?? 0)) as [number, number, number, number, number];
  const total = weeks * 10080 + days * 1440 + hours * 60 + minutes + Math.ceil(seconds / 60);
  return match[1] === "-" ? -total : total;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

function stampFields(stamp: string): [number, number, number, number, number, number] {
  return [
    Number(stamp.slice(0, 4)),
    Number(stamp.slice(4, 6)),
    Number(stamp.slice(6, 8)),
    Number(stamp.slice(9, 11)),
    Number(stamp.slice(11, 13)),
    Number(stamp.slice(13, 15)),
  ];
}

function writeStamp(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getUTCFullYear(), 4)}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}`;
}

const stampAsUtc = (stamp: string): number => {
  const [y, mo, d, h, mi, s] = stampFields(stamp);
  return Date.UTC(y, mo - 1, d, h, mi, s);
};

export function shiftIcsMoment(moment: IcsMoment, minutes: number): IcsMoment {
  if (moment.kind === "date") {
    const days = Math.max(1, Math.round(minutes / DAY_MINUTES));
    const [y, m, d] = moment.date.split("-").map(Number) as [number, number, number];
    const shifted = new Date(Date.UTC(y, m - 1, d + days));
    return { kind: "date", date: `${pad(shifted.getUTCFullYear(), 4)}-${pad(shifted.getUTCMonth() + 1)}-${pad(shifted.getUTCDate())}` };
  }
  const stamp = writeStamp(stampAsUtc(moment.stamp) + minutes * 60_000);
  if (moment.kind === "utc") return { kind: "utc", stamp: `${stamp}Z` };
  if (moment.kind === "zoned") return { kind: "zoned", stamp, tz: moment.tz };
  return { kind: "floating", stamp };
}

function cut(value: string | undefined, max: number, warn: (code: IcsWarning) => void): string {
  const text = unescapeIcsText(value ?? "").trim();
  if (text.length <= max) return text;
  warn("truncated");
  return text.slice(0, max);
}

function buildEvent(props: IcsLine[]): IcsEvent | null {
  const first = (name: string) => props.find((prop) => prop.name === name);
  const warnings: IcsWarning[] = [];
  const warn = (code: IcsWarning) => {
    if (!warnings.includes(code)) warnings.push(code);
  };
  const dtstart = first("DTSTART");
  if (dtstart === undefined) return null;
  const start = parseIcsMoment(dtstart, warn);
  if (start === null) return null;
  let end: IcsMoment | null = null;
  const dtend = first("DTEND");
  if (dtend !== undefined) {
    const endWarnings: IcsWarning[] = [];
    end = parseIcsMoment(dtend, (code) => endWarnings.push(code));
    if (end !== null) endWarnings.forEach(warn);
  }
  if (end === null) {
    const duration = first("DURATION");
    const minutes = duration === undefined ? null : parseIcsDuration(duration.value);
    if (minutes !== null && minutes > 0) end = shiftIcsMoment(start, minutes);
    else {
      end = shiftIcsMoment(start, start.kind === "date" ? DAY_MINUTES : TIMED_DEFAULT_MINUTES);
      warn("assumed-end");
    }
  }
  const summary = cut(first("SUMMARY")?.value, SUMMARY_MAX, warn);
  const location = cut(first("LOCATION")?.value, LOCATION_MAX, warn);
  const description = cut(first("DESCRIPTION")?.value, DESCRIPTION_MAX, warn);
  if (first("EXDATE") || first("RDATE")) warn("exceptions-dropped");
  if (first("RECURRENCE-ID")) warn("recurrence-patch");
  const organizerLine = first("ORGANIZER");
  let organizer: string | null = null;
  if (organizerLine !== undefined) {
    const cn = organizerLine.params.get("CN");
    organizer = (cn !== undefined ? cn : organizerLine.value.replace(/^mailto:/i, "")).trim() || null;
  }
  const uid = first("UID")?.value.trim() || null;
  const rrule = first("RRULE")?.value.trim() || null;
  return { uid, summary, description, location, organizer, start, end, rrule, warnings };
}

export function parseIcs(text: string): IcsParse {
  const result: IcsParse = { method: null, events: [], dropped: 0 };
  let collecting: IcsLine[] | null = null;
  let depth = 0;
  for (const raw of unfoldIcsLines(text)) {
    const line = parseIcsLine(raw);
    if (line === null) continue;
    const value = line.value.trim().toUpperCase();
    if (line.name === "BEGIN") {
      if (collecting === null) {
        if (value === "VEVENT") {
          collecting = [];
          depth = 0;
        }
      } else depth += 1;
    } else if (line.name === "END") {
      if (collecting === null) continue;
      if (depth > 0) depth -= 1;
      else if (value === "VEVENT") {
        if (result.events.length < ICS_MAX_EVENTS) {
          const event = buildEvent(collecting);
          if (event !== null) result.events.push(event);
        } else if (buildEvent(collecting) !== null) result.dropped += 1;
        collecting = null;
      }
    } else if (collecting === null) {
      if (line.name === "METHOD") result.method = value;
    } else if (depth === 0) collecting.push(line);
  }
  return result;
}

export function classifyIcs(parse: IcsParse): IcsClass {
  if (parse.events.length === 0) return { kind: "empty" };
  const kind = parse.method === "CANCEL" ? "cancel" : parse.method === "REPLY" ? "reply" : "ok";
  return { kind, events: parse.events, dropped: parse.dropped };
}

// ---- moments in the user's zone

function zoneOffsetMinutes(tz: string, instant: number): number {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: tz,
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  }).formatToParts(new Date(instant));
  const get = (type: string) => Number(parts.find((part) => part.type === type)?.value ?? 0);
  const asUtc = Date.UTC(get("year"), get("month") - 1, get("day"), get("hour") % 24, get("minute"), get("second"));
  return Math.round((asUtc - instant) / 60_000);
}

export function icsMomentInstant(moment: IcsMoment): number {
  if (moment.kind === "date") {
    const [y, m, d] = moment.date.split("-").map(Number) as [number, number, number];
    return new Date(y, m - 1, d).getTime();
  }
  if (moment.kind === "utc") return stampAsUtc(moment.stamp);
  if (moment.kind === "floating") {
    const [y, mo, d, h, mi, s] = stampFields(moment.stamp);
    return new Date(y, mo - 1, d, h, mi, s).getTime();
  }
  const g = stampAsUtc(moment.stamp);
  const guess = g - zoneOffsetMinutes(moment.tz, g) * 60_000;
  return g - zoneOffsetMinutes(moment.tz, guess) * 60_000;
}

const localDayOf = (ms: number) => {
  const d = new Date(ms);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

export function icsLocalDay(moment: IcsMoment): string {
  if (moment.kind === "date") return moment.date;
  if (moment.kind === "floating") return `${moment.stamp.slice(0, 4)}-${moment.stamp.slice(4, 6)}-${moment.stamp.slice(6, 8)}`;
  return localDayOf(icsMomentInstant(moment));
}

export function icsLocalTime(moment: IcsMoment): string | null {
  if (moment.kind === "date") return null;
  if (moment.kind === "floating") return `${moment.stamp.slice(9, 11)}:${moment.stamp.slice(11, 13)}`;
  const d = new Date(icsMomentInstant(moment));
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function icsDisplayEnd(start: IcsMoment, end: IcsMoment): IcsMoment | null {
  if (start.kind === "date" && end.kind === "date") {
    const [y, m, d] = end.date.split("-").map(Number) as [number, number, number];
    const before = new Date(Date.UTC(y, m - 1, d - 1));
    const date = `${pad(before.getUTCFullYear(), 4)}-${pad(before.getUTCMonth() + 1)}-${pad(before.getUTCDate())}`;
    return date > start.date ? { kind: "date", date } : null;
  }
  return end;
}

export function formatIcsMoment(moment: IcsMoment, locale: string): string {
  if (moment.kind === "date") {
    const [y, m, d] = moment.date.split("-").map(Number) as [number, number, number];
    return new Intl.DateTimeFormat(locale, { dateStyle: "full" }).format(new Date(y, m - 1, d, 12));
  }
  const full = new Intl.DateTimeFormat(locale, { dateStyle: "full", timeStyle: "short" });
  if (moment.kind === "floating") {
    const [y, mo, d, h, mi] = stampFields(moment.stamp);
    return full.format(new Date(y, mo - 1, d, h, mi));
  }
  const text = full.format(new Date(icsMomentInstant(moment)));
  if (moment.kind === "utc") return text;
  return `${text} (${moment.stamp.slice(9, 11)}:${moment.stamp.slice(11, 13)} ${moment.tz})`;
}

const googleDate = (moment: IcsMoment) => (moment.kind === "date" ? moment.date.replace(/-/g, "") : moment.stamp);

export function googleCalendarUrl(event: IcsEvent, untitled: string): string {
  const params = new URLSearchParams();
  params.set("action", "TEMPLATE");
  params.set("text", event.summary || untitled);
  params.set("dates", `${googleDate(event.start)}/${googleDate(event.end)}`);
  if (event.start.kind === "zoned") params.set("ctz", event.start.tz);
  if (event.description) params.set("details", event.description);
  if (event.location) params.set("location", event.location);
  if (event.rrule) params.set("recur", `RRULE:${event.rrule}`);
  return `${GOOGLE_TEMPLATE}?${params.toString()}`;
}

export function icsEntryText(summary: string, time: string | null, untitled: string): string {
  const title = summary.trim() || untitled;
  return time ? `${time} · ${title}` : title;
}

export type IcsAlarmPlan = { kind: "no-time" } | { kind: "past" } | { kind: "ok"; date: string; time: string; label: string; preMinutes: number };

export function planIcsAlarm(input: { day: string; time: string | null; summary: string; preMinutes: number; nowMs: number; untitled?: string }): IcsAlarmPlan {
  if (!input.time) return { kind: "no-time" };
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(input.day);
  const time = /^(\d{2}):(\d{2})$/.exec(input.time);
  if (day === null || time === null) return { kind: "past" };
  const instant = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]), Number(time[1]), Number(time[2])).getTime();
  if (!Number.isFinite(instant) || instant <= input.nowMs) return { kind: "past" };
  const preMinutes = instant - input.preMinutes * 60_000 > input.nowMs ? input.preMinutes : 0;
  return { kind: "ok", date: input.day, time: input.time, label: input.summary.trim() || (input.untitled ?? "(sin título)"), preMinutes };
}
