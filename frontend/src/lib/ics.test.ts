import { describe, expect, it } from "vitest";
import {
  classifyIcs,
  formatIcsMoment,
  googleCalendarUrl,
  icsDisplayEnd,
  icsEntryText,
  icsLocalDay,
  icsLocalTime,
  parseIcs,
  planIcsAlarm,
  type IcsEvent,
} from "./ics";
import { WINDOWS_TIME_ZONES } from "./ics-zones";

// The reader over files shaped as the usual producers write them, in a zone
// three hours behind UTC with no daylight saving.
process.env.TZ = "America/Argentina/Buenos_Aires";

const calendar = (body: string[], { eol = "\r\n", head = ["BEGIN:VCALENDAR", "VERSION:2.0"], bom = false } = {}) =>
  (bom ? "\uFEFF" : "") + [...head, ...body, "END:VCALENDAR"].join(eol) + eol;
const vevent = (...lines: string[]) => ["BEGIN:VEVENT", ...lines, "END:VEVENT"];

const GOOGLE = calendar([
  "PRODID:-//Google Inc//Google Calendar 70.9054//EN",
  "METHOD:REQUEST",
  ...vevent(
    "DTSTART:20260310T143000Z",
    "DTEND:20260310T153000Z",
    "UID:abc123@google.com",
    "ORGANIZER;CN=Ana Pérez:mailto:ana@example.com",
    "SUMMARY:Revisión de presupuesto\\, Q2",
    "DESCRIPTION:Hola\\nTraé los números\\; gracias. Link: https://meet.example.com/abc-defg",
    " -hij",
    "LOCATION:Sala 3\\, piso 2",
  ),
]);

const OUTLOOK = calendar(
  [
    "PRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN",
    "METHOD:REQUEST",
    "BEGIN:VTIMEZONE",
    "TZID:W. Europe Standard Time",
    "BEGIN:STANDARD",
    "DTSTART:16010101T030000",
    "TZOFFSETFROM:+0200",
    "TZOFFSETTO:+0100",
    "END:STANDARD",
    "END:VTIMEZONE",
    ...vevent(
      'DTSTART;TZID="W. Europe Standard Time":20260715T090000',
      'DTEND;TZID="W. Europe Standard Time":20260715T100000',
      'ORGANIZER;CN="":mailto:jefe@example.com',
      "SUMMARY;LANGUAGE=es-AR:Weekly",
      "RRULE:FREQ=WEEKLY;BYDAY=WE",
      "EXDATE;TZID=W. Europe Standard Time:20260722T090000",
      "BEGIN:VALARM",
      "TRIGGER:-PT15M",
      "DESCRIPTION:Reminder",
      "END:VALARM",
    ),
  ],
  { bom: true },
);

const APPLE = calendar(
  [
    "PRODID:-//Apple Inc.//macOS 14.0//EN",
    ...vevent("DTSTART;TZID=America/New_York:20260110T180000", "DURATION:PT90M", "SUMMARY:Cena", "UID:E1"),
    ...vevent("DTSTART;VALUE=DATE:20260210", "DTEND;VALUE=DATE:20260213", "SUMMARY:Vacaciones"),
    ...vevent("DTSTART:20260301T080000", "SUMMARY:Flotante", "DTEND:20260301T083000"),
  ],
  { eol: "\n" },
);

const ODD = calendar([
  ...vevent("DTSTART;TZID=/mozilla.org/20070129_1/America/New_York:20260110T180000", "SUMMARY:Prefijo"),
  ...vevent("DTSTART;TZID=Mars/Olympus:20260110T180000", "SUMMARY:Zona rara"),
  ...vevent("DTSTART:20260110", "DURATION:PT1H", "SUMMARY:Día con duración"),
  ...vevent("DTSTART:20260110T180000Z", "DURATION:-PT1H", "RECURRENCE-ID:20260103T180000Z"),
  ...vevent("DTSTART:2026-01-10", "SUMMARY:fecha inválida"),
  ...vevent("DTSTART:20260110t180000", "SUMMARY:t minúscula"),
  ...vevent("SUMMARY:sin inicio"),
]);

const only = (text: string, index = 0): IcsEvent => parseIcs(text).events[index]!;

describe("the calendar-file reader", () => {
  it.each<[string, string, number, Partial<IcsEvent>]>([
    [
      "Google: UTC, escaped text, a folded line, CRLF",
      GOOGLE,
      0,
      {
        uid: "abc123@google.com",
        summary: "Revisión de presupuesto, Q2",
        description: "Hola\nTraé los números; gracias. Link: https://meet.example.com/abc-defg-hij",
        location: "Sala 3, piso 2",
        organizer: "Ana Pérez",
        start: { kind: "utc", stamp: "20260310T143000Z" },
        end: { kind: "utc", stamp: "20260310T153000Z" },
        warnings: [],
      },
    ],
    [
      "Outlook: BOM, a Windows zone name, an empty CN, an alarm, a series with exceptions",
      OUTLOOK,
      0,
      {
        uid: null,
        summary: "Weekly",
        description: "",
        organizer: null,
        start: { kind: "zoned", stamp: "20260715T090000", tz: "Europe/Berlin" },
        rrule: "FREQ=WEEKLY;BYDAY=WE",
        warnings: ["exceptions-dropped"],
      },
    ],
    [
      "Apple: IANA zone and DURATION",
      APPLE,
      0,
      { start: { kind: "zoned", stamp: "20260110T180000", tz: "America/New_York" }, end: { kind: "zoned", stamp: "20260110T193000", tz: "America/New_York" } },
    ],
    ["Apple: all-day over three days", APPLE, 1, { start: { kind: "date", date: "2026-02-10" }, end: { kind: "date", date: "2026-02-13" }, warnings: [] }],
    ["floating time, LF only", APPLE, 2, { start: { kind: "floating", stamp: "20260301T080000" } }],
    [
      "a prefixed zone ending in an IANA name",
      ODD,
      0,
      { start: { kind: "zoned", stamp: "20260110T180000", tz: "America/New_York" }, warnings: ["assumed-end"] },
    ],
    ["an unknown zone is floating", ODD, 1, { start: { kind: "floating", stamp: "20260110T180000" }, warnings: ["tz-unknown", "assumed-end"] }],
    ["a date start moves a day even with PT1H", ODD, 2, { end: { kind: "date", date: "2026-01-11" }, warnings: [] }],
    [
      "a negative duration falls back, a patch of a series",
      ODD,
      3,
      { end: { kind: "utc", stamp: "20260110T190000Z" }, warnings: ["assumed-end", "recurrence-patch"] },
    ],
  ])("%s", (_name, text, index, expected) => {
    expect(only(text, index)).toMatchObject(expected);
  });

  it("skips events with an unreadable or missing start, and keeps the alarm's properties out", () => {
    expect(parseIcs(ODD).events.map((event) => event.summary)).toEqual(["Prefijo", "Zona rara", "Día con duración", ""]);
    expect(only(OUTLOOK).description).toBe("");
  });

  it.each([
    ["METHOD:CANCEL", "cancel"],
    ["METHOD:reply", "reply"],
    ["METHOD:REQUEST", "ok"],
  ])("classifies %s as %s", (method, kind) => {
    expect(classifyIcs(parseIcs(calendar([method, ...vevent("DTSTART:20260110")]))).kind).toBe(kind);
  });

  it("classifies a cancel without events as empty, and text that is no calendar too", () => {
    expect(classifyIcs(parseIcs(calendar(["METHOD:CANCEL"])))).toEqual({ kind: "empty" });
    expect(parseIcs("hola\u0000\uFFFD:::;;\n\tBEGIN")).toEqual({ method: null, events: [], dropped: 0 });
  });

  it("keeps 25 events of 10,000 and counts the rest", () => {
    const body = Array.from({ length: 10_000 }, (_, n) => vevent(`DTSTART:2026${String((n % 12) + 1).padStart(2, "0")}01`, `SUMMARY:e${n}`)).flat();
    const parse = parseIcs(calendar(body));
    expect(parse.events).toHaveLength(25);
    expect(parse.dropped).toBe(9_975);
  });

  it("counts no event without a start among the dropped", () => {
    const body = [...Array.from({ length: 25 }, () => vevent("DTSTART:20260101")).flat(), ...Array.from({ length: 3 }, () => vevent("SUMMARY:x")).flat()];
    expect(parseIcs(calendar(body))).toMatchObject({ dropped: 0 });
  });

  it("cuts a 1 MiB line to its limit", () => {
    const event = only(calendar(vevent("DTSTART:20260101", "DTEND:20260102", `SUMMARY:${"x".repeat(1 << 20)}`, `DESCRIPTION:${"y".repeat(5000)}`)));
    expect([event.summary.length, event.description.length]).toEqual([500, 4000]);
    expect(event.warnings).toEqual(["truncated"]);
  });

  it("leaves an event never closed unread", () => {
    expect(parseIcs(["BEGIN:VCALENDAR", "BEGIN:VEVENT", "DTSTART:20260101"].join("\r\n")).events).toEqual([]);
  });

  it("maps all 59 Windows zone names to zones the platform knows", () => {
    expect(WINDOWS_TIME_ZONES.size).toBe(59);
    for (const zone of WINDOWS_TIME_ZONES.values()) expect(() => new Intl.DateTimeFormat("en", { timeZone: zone })).not.toThrow();
  });
});

describe("moments in the user's zone", () => {
  it.each<[string, IcsEvent["start"], string, string | null]>([
    ["UTC 14:30 is 11:30 here", { kind: "utc", stamp: "20260310T143000Z" }, "2026-03-10", "11:30"],
    ["UTC just after midnight is the day before here", { kind: "utc", stamp: "20260310T013000Z" }, "2026-03-09", "22:30"],
    ["Berlin in summer (UTC+2)", { kind: "zoned", stamp: "20260715T090000", tz: "Europe/Berlin" }, "2026-07-15", "04:00"],
    ["New York across the DST change", { kind: "zoned", stamp: "20260308T030000", tz: "America/New_York" }, "2026-03-08", "04:00"],
    ["floating stays as written", { kind: "floating", stamp: "20260301T080000" }, "2026-03-01", "08:00"],
    ["all-day has no time", { kind: "date", date: "2026-02-10" }, "2026-02-10", null],
  ])("%s", (_name, moment, day, time) => {
    expect([icsLocalDay(moment), icsLocalTime(moment)]).toEqual([day, time]);
  });

  it("shows the last day of an all-day span and none for a single day", () => {
    const event = only(APPLE, 1);
    expect(icsDisplayEnd(event.start, event.end)).toEqual({ kind: "date", date: "2026-02-12" });
    expect(icsDisplayEnd({ kind: "date", date: "2026-01-10" }, { kind: "date", date: "2026-01-11" })).toBeNull();
  });

  it("writes a zoned time with its written clock and zone", () => {
    expect(formatIcsMoment(only(OUTLOOK).start, "en-US")).toMatch(/^Wednesday, July 15, 2026.* 4:00\sAM \(09:00 Europe\/Berlin\)$/);
  });

  it("fills Google's event template", () => {
    const url = new URL(googleCalendarUrl(only(OUTLOOK), "(sin título)"));
    expect([...url.searchParams]).toEqual([
      ["action", "TEMPLATE"],
      ["text", "Weekly"],
      ["dates", "20260715T090000/20260715T100000"],
      ["ctz", "Europe/Berlin"],
      ["recur", "RRULE:FREQ=WEEKLY;BYDAY=WE"],
    ]);
  });

  it("names the entry with its local time", () => {
    expect(icsEntryText("  Cena ", "16:30", "(sin título)")).toBe("16:30 · Cena");
    expect(icsEntryText(" ", null, "(sin título)")).toBe("(sin título)");
  });

  it.each([
    ["lead still ahead", "10:00", 15, new Date(2026, 2, 10, 9, 30).getTime(), { kind: "ok", preMinutes: 15 }],
    ["lead already passed", "10:00", 15, new Date(2026, 2, 10, 9, 50).getTime(), { kind: "ok", preMinutes: 0 }],
    ["the moment passed", "10:00", 15, new Date(2026, 2, 10, 10, 5).getTime(), { kind: "past" }],
    ["all-day", null, 15, 0, { kind: "no-time" }],
  ])("alarm plan: %s", (_name, time, preMinutes, nowMs, expected) => {
    expect(planIcsAlarm({ day: "2026-03-10", time, summary: "x", preMinutes, nowMs })).toMatchObject(expected);
  });
});
