import { now } from "../../lib/clock";
import { dayOf, isDay } from "../../lib/dates";
import { requireText } from "../agent";
import type { AgentAction } from "../types";
import { addNote, findNotes, noteRange, removeNote, sameNote, setNoteDate, setNoteText, type CalendarData, type CalendarEvent } from "./model";
import { calendarStore } from "./store";

// The calendar's notes offered to assistants and to other widgets.

const DAY_HINT = 'a day as "YYYY-MM-DD"';

function readDay(value: unknown, key: string): string {
  const day = requireText(value, key, { hint: DAY_HINT });
  if (!isDay(day)) throw new Error(`Invalid '${key}': "${day}" is not a real day in "YYYY-MM-DD" format.`);
  return day;
}

const noteOf = (event: CalendarEvent) => ({ id: event.id, date: event.date, text: event.text });

function resolve(data: CalendarData, value: unknown): CalendarEvent {
  const reference = requireText(value, "event", { hint: "event id or text" });
  const found = findNotes(data, reference);
  if (found.length === 0) throw new Error(`No calendar event matches "${reference}". Use calendar_list to see them.`);
  if (found.length > 1)
    throw new Error(
      `"${reference}" is ambiguous — matches: ${found.map((event) => `"${event.text}" on ${event.date} (id ${event.id})`).join(", ")}. Call again with the id.`,
    );
  return found[0]!;
}

export interface CalendarActionDeps {
  newId(): string;
}

export function makeCalendarActions(deps: CalendarActionDeps = { newId: () => crypto.randomUUID() }): AgentAction[] {
  const store = calendarStore;
  return [
    {
      name: "calendar_add",
      description:
        "Add a note to a DAY in the Trovane calendar widget. Important: this is a local, day-level agenda inside Trovane — it has NO time of day and it is NOT connected to Google Calendar, Outlook or the OS calendar, so do not tell the user their meeting is 'in their calendar'. If they need something at a specific time, there are two other tools and this one is neither: use alarms_add when it has to INTERRUPT them, and countdown_add for a dated thing they just want to see the time remaining to (a birthday, a trip, a launch) — that one takes a time of day and a category, so do not write either of them into `text` here. Returns the created event.",
      inputSchema: {
        type: "object",
        properties: {
          date: { type: "string", description: 'The day, "YYYY-MM-DD". Required.' },
          text: { type: "string", description: "The note for that day. Required, non-empty." },
          uid: { type: "string", description: "The calendar file's event id, when importing one: the same event is not added twice." },
        },
        required: ["date", "text"],
      },
      handler: async (input) => {
        const date = readDay(input.date, "date");
        const text = requireText(input.text, "text");
        const uid = typeof input.uid === "string" && input.uid.trim() !== "" ? input.uid.trim() : undefined;
        const id = deps.newId();
        let existing: CalendarEvent | undefined;
        await store().load();
        await store().mutate((data) => {
          existing = uid === undefined ? undefined : sameNote(data, date, text, uid);
          return existing ? data : addNote(data, date, text, id, uid);
        });
        if (existing) return noteOf(existing);
        const saved = store()
          .get()
          .events.find((event) => event.id === id);
        if (saved === undefined) throw new Error("Event was not saved (empty text?).");
        return noteOf(saved);
      },
    },
    {
      name: "calendar_list",
      description:
        "List notes in the Trovane calendar widget, oldest day first. With no arguments it returns everything from today onwards; pass 'date' for a single day, or 'from'/'to' for an inclusive range (both \"YYYY-MM-DD\"). Pass includePast:true to also get days before today. This reads only Trovane's own local agenda — it does not see the user's real calendar.",
      inputSchema: {
        type: "object",
        properties: {
          date: { type: "string", description: 'A single day, "YYYY-MM-DD". Overrides from/to.' },
          from: { type: "string", description: 'Range start (inclusive), "YYYY-MM-DD".' },
          to: { type: "string", description: 'Range end (inclusive), "YYYY-MM-DD".' },
          includePast: { type: "boolean", description: "With no date/from, include days before today too. Default false (today onwards)." },
        },
      },
      handler: async (input) => {
        const data = await store().load();
        if (input.date !== undefined) {
          const day = readDay(input.date, "date");
          return noteRange(data, day, day).map(noteOf);
        }
        const from = input.from !== undefined ? readDay(input.from, "from") : input.includePast === true ? undefined : dayOf(now());
        const to = input.to !== undefined ? readDay(input.to, "to") : undefined;
        return noteRange(data, from, to).map(noteOf);
      },
    },
    {
      name: "calendar_update",
      description:
        "Change the text and/or the day of an existing note in the Trovane calendar widget, KEEPING its id. 'event' is its id (preferred) or a unique piece of its text; pass 'text' to rewrite it, 'date' to reschedule it, or both. Errors if the reference matches zero or several events, and if you pass neither text nor date. Use this instead of calendar_remove + calendar_add: that pair gives the note a new id, so anything holding the old one loses it.",
      inputSchema: {
        type: "object",
        properties: {
          event: { type: "string", description: "Event id, or text uniquely identifying it." },
          text: { type: "string", description: "New text. Optional, non-empty." },
          date: { type: "string", description: 'New day, "YYYY-MM-DD". Optional.' },
        },
        required: ["event"],
      },
      handler: async (input) => {
        if (input.text === undefined && input.date === undefined) throw new Error("Nothing to change: pass 'text', 'date', or both.");
        const target = resolve(await store().load(), input.event);
        const text = input.text !== undefined ? requireText(input.text, "text") : undefined;
        const date = input.date !== undefined ? readDay(input.date, "date") : undefined;
        await store().mutate((data) => {
          let next = data;
          if (text !== undefined) next = setNoteText(next, target.id, text);
          if (date !== undefined) next = setNoteDate(next, target.id, date);
          return next;
        });
        const saved = store()
          .get()
          .events.find((event) => event.id === target.id);
        if (saved === undefined) throw new Error("Event vanished while saving.");
        return noteOf(saved);
      },
    },
    {
      name: "calendar_remove",
      description:
        "Delete a note from the Trovane calendar widget. 'event' is its id (preferred) or a unique piece of its text. Errors if the reference matches zero or several events — call calendar_list and retry with the id.",
      inputSchema: {
        type: "object",
        properties: { event: { type: "string", description: "Event id, or text uniquely identifying it." } },
        required: ["event"],
      },
      handler: async (input) => {
        const target = resolve(await store().load(), input.event);
        await store().mutate((data) => removeNote(data, target.id));
        return { removed: noteOf(target) };
      },
    },
  ];
}
