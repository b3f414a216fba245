import { dayOf } from "../../lib/dates";
import type { ScheduleEntry } from "../schedule";
import { addDays, isOpen, openForDay, rollOver, weekdayOf, type Line, type TodoRecord } from "./model";

// What the list hands to the alarm schedule: its reminders still due and the
// weekday "what's left" nudges; and what an answer to one of them does.

export const NUDGE_HOURS = [11, 16] as const;
export const NUDGE_DAYS = 7;
export const REMINDER_GRACE_MS = 120_000;
export const SNOOZE_IDS = ["snooze-15m", "snooze-1h", "snooze-3h", "snooze-tomorrow", "snooze-monday"] as const;
export const NUDGE_LIST_MAX = 5;

export const nudgeId = (day: string, hour: number): string => `nudge-${day}-${hour}`;

export function parseNudgeId(id: string): { day: string; hour: number } | null {
  const match = /^nudge-(\d{4}-\d{2}-\d{2})-(\d{1,2})$/.exec(id);
  return match === null ? null : { day: match[1] ?? "", hour: Number(match[2]) };
}

// The moment an option moves to, from `now` with seconds cleared.
export function snoozeTime(option: string, now: number): number | null {
  const base = new Date(now);
  base.setSeconds(0, 0);
  switch (option) {
    case "snooze-15m":
      return base.getTime() + 15 * 60_000;
    case "snooze-1h":
      return base.getTime() + 60 * 60_000;
    case "snooze-3h":
      return base.getTime() + 180 * 60_000;
    case "snooze-tomorrow":
      base.setDate(base.getDate() + 1);
      return base.getTime();
    case "snooze-monday": {
      const ahead = (1 - base.getDay() + 7) % 7 || 7;
      base.setDate(base.getDate() + ahead);
      return base.getTime();
    }
    default:
      return null;
  }
}

export function snoozeOption(action: string): string | null {
  if (action === "snooze") return "snooze-1h";
  return (SNOOZE_IDS as readonly string[]).includes(action) ? action : null;
}

export interface DueReminder {
  id: string;
  atMs: number;
  label?: string;
  lines: Line[];
}

export function dueReminders(record: TodoRecord, now: number): DueReminder[] {
  const due: DueReminder[] = [];
  for (const reminder of record.reminders) {
    if (!(reminder.atMs > now - REMINDER_GRACE_MS)) continue;
    const lines = reminder.lineIds.map((id) => record.lines.find((line) => line.id === id)).filter((line): line is Line => line !== undefined && isOpen(line));
    if (lines.length > 0) due.push({ id: reminder.id, atMs: reminder.atMs, label: reminder.label, lines });
  }
  return due;
}

export interface NudgeSlot {
  id: string;
  atMs: number;
  day: string;
  lines: Line[];
}

export function nudgeSlots(record: TodoRecord, now: number): NudgeSlot[] {
  if (record.nudgeOff === true) return [];
  const slots: NudgeSlot[] = [];
  const first = dayOf(now);
  for (let offset = 0; offset < NUDGE_DAYS; offset += 1) {
    const day = addDays(first, offset);
    const weekday = weekdayOf(day);
    if (weekday === 0 || weekday === 6) continue;
    const lines = openForDay(record, day);
    if (lines.length === 0) continue;
    const [year = 1970, month = 1, date = 1] = day.split("-").map(Number);
    for (const hour of NUDGE_HOURS) {
      const atMs = new Date(year, month - 1, date, hour, 0, 0, 0).getTime();
      if (atMs > now) slots.push({ id: nudgeId(day, hour), atMs, day, lines });
    }
  }
  return slots;
}

const bullets = (lines: readonly Line[]) => lines.map((line) => `• ${line.text}`);
const groupOf = (lines: readonly Line[]) =>
  lines
    .map((line) => line.id)
    .sort()
    .join(",");

function entry(id: string, atMs: number, label: string, title: string, actions: string[], group: string, notify: boolean): ScheduleEntry {
  const date = new Date(atMs);
  return {
    id,
    atMs,
    label,
    title,
    actions,
    menus: [{ action: "snooze", options: [...SNOOZE_IDS] }],
    group,
    sound: "glass",
    level: "soft",
    notify,
    loud: false,
    blocking: false,
    pre: false,
    autoDismiss: false,
    note: "",
    round: 0,
    hour: date.getHours(),
    minute: date.getMinutes(),
  };
}

export interface AlarmTexts {
  alertTitle: string;
  nudgeTitle: string;
}

export function todoAlarmEntries(stored: TodoRecord, now: number, notify: boolean, texts: AlarmTexts): ScheduleEntry[] {
  const record = rollOver(stored, dayOf(now));
  const entries: ScheduleEntry[] = [];
  for (const due of dueReminders(record, now)) {
    const label = [...(due.label ? [due.label] : []), ...bullets(due.lines)].join("\n");
    entries.push(entry(due.id, due.atMs, label, texts.alertTitle, ["snooze", "done"], groupOf(due.lines), notify));
  }
  for (const slot of nudgeSlots(record, now)) {
    const shown = bullets(slot.lines.slice(0, NUDGE_LIST_MAX));
    if (slot.lines.length > NUDGE_LIST_MAX) shown.push(`… +${slot.lines.length - NUDGE_LIST_MAX}`);
    entries.push(entry(slot.id, slot.atMs, shown.join("\n"), texts.nudgeTitle, ["snooze"], groupOf(slot.lines), notify));
  }
  return entries;
}
