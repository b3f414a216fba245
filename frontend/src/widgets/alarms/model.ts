import type { RefusedEntry, ScheduleEntry } from "../schedule";

// The alarms' rules: when each alarm rings next, its heads-up, the entries
// the schedule hub sends, and what answering an alert creates. Every time is
// local wall-clock time; instants are Unix milliseconds.

export type Level = "soft" | "loud" | "blocking" | "omega";
export const LEVELS: readonly Level[] = ["soft", "loud", "blocking", "omega"];
export const SOUNDS = ["glass", "ping", "sosumi", "funk", "hero", "submarine"] as const;
export const PRE_CHOICES = [5, 10, 15, 30] as const;
export const FOLLOW_UP_CHOICES = [5, 10, 15, 30] as const;
export const SNOOZE_OPTIONS = ["snooze-15m", "snooze-1h", "snooze-3h", "snooze-tomorrow", "snooze-monday"] as const;
export type SnoozeOption = (typeof SNOOZE_OPTIONS)[number];

export const MAX_ROUND = 99;
export const MAX_PRE_MINUTES = 720;
export const MAX_OFFSET_MINUTES = 1439;
export const OFFSET_SLACK_MS = 60_000;

export type Recurrence = { type: "once" } | { type: "daily" } | { type: "weekly"; days: number[] };

export interface Alarm {
  id: string;
  hour: number;
  minute: number;
  date?: string;
  label: string;
  sound: string;
  level?: Level;
  loud: boolean;
  recurrence: Recurrence;
  preAlarmMinutes?: number;
  followUp?: { round: number };
  origin?: "followUp" | "snooze";
  taskId?: string;
}

export interface LegacyFiring {
  alarmId?: unknown;
  label?: unknown;
  firedAt?: unknown;
  missed?: unknown;
  hour?: unknown;
  minute?: unknown;
}

export interface AlarmsData {
  version: number;
  alarms: Alarm[];
  history: LegacyFiring[];
}

export interface AlarmsConfig {
  version: number;
  autoDismiss: boolean;
  followUpMinutes?: number;
}

export const DEFAULT_DATA: AlarmsData = { version: 1, alarms: [], history: [] };
export const DEFAULT_CONFIG: AlarmsConfig = { version: 1, autoDismiss: false };

export const followUpMinutes = (config: AlarmsConfig): number =>
  (FOLLOW_UP_CHOICES as readonly number[]).includes(config.followUpMinutes ?? -1) ? config.followUpMinutes! : 10;

export const effectiveLevel = (alarm: Pick<Alarm, "level" | "loud">): Level => alarm.level ?? (alarm.loud ? "loud" : "soft");

export function levelFlags(level: Level): { loud: boolean; blocking: boolean; omega: boolean } {
  return { loud: level !== "soft", blocking: level === "blocking" || level === "omega", omega: level === "omega" };
}

export const isLevel = (value: unknown): value is Level => typeof value === "string" && (LEVELS as readonly string[]).includes(value);
export const isKnownSound = (sound: string): boolean => (SOUNDS as readonly string[]).includes(sound);

// ---- dates

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

// A real local day "YYYY-MM-DD", or null.
export function parseDate(text: string): { year: number; month: number; day: number } | null {
  const match = DATE_PATTERN.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const probe = new Date(year, month - 1, day);
  if (probe.getFullYear() !== year || probe.getMonth() !== month - 1 || probe.getDate() !== day) return null;
  return { year, month, day };
}

const pad = (n: number) => String(n).padStart(2, "0");
export const dateText = (ms: number): string => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
export const clockText = (hour: number, minute: number): string => `${pad(hour)}:${pad(minute)}`;

// Day arithmetic through the calendar, so a day across a DST change keeps its wall-clock time.
const at = (base: Date, days: number, hour: number, minute: number) =>
  new Date(base.getFullYear(), base.getMonth(), base.getDate() + days, hour, minute, 0, 0).getTime();

// ---- occurrences

export function nextOccurrence(hour: number, minute: number, recurrence: Recurrence, date: string | undefined, now: number): number | null {
  const today = new Date(now);
  if (recurrence.type === "once" && date !== undefined) {
    const day = parseDate(date);
    if (day === null) return null;
    const moment = new Date(day.year, day.month - 1, day.day, hour, minute, 0, 0).getTime();
    return moment > now ? moment : null;
  }
  if (recurrence.type === "weekly") {
    if (recurrence.days.length === 0) return null;
    for (let i = 0; i <= 7; i++) {
      const moment = at(today, i, hour, minute);
      if (moment > now && recurrence.days.includes(new Date(moment).getDay())) return moment;
    }
    return null;
  }
  const moment = at(today, 0, hour, minute);
  return moment > now ? moment : at(today, 1, hour, minute);
}

export const alarmNext = (alarm: Alarm, now: number): number | null => nextOccurrence(alarm.hour, alarm.minute, alarm.recurrence, alarm.date, now);

export const isExpired = (alarm: Alarm, now: number): boolean => alarm.date !== undefined && alarmNext(alarm, now) === null;

export function headsUpAt(occurrence: number, preMinutes: number | undefined, now: number): number | null {
  if (preMinutes === undefined || !Number.isInteger(preMinutes) || preMinutes < 1 || preMinutes > MAX_PRE_MINUTES) return null;
  const moment = occurrence - preMinutes * 60_000;
  return moment > now ? moment : null;
}

// Minutes from now as a local clock time with its date; null when out of range
// or when that clock time does not come back at now + offset (a DST gap).
export function relativeOffset(minutes: number, now: number): { hour: number; minute: number; date: string; atMs: number } | null {
  if (!Number.isFinite(minutes) || minutes < 1 || minutes > MAX_OFFSET_MINUTES) return null;
  const target = now + minutes * 60_000;
  const local = new Date(target);
  const hour = local.getHours();
  const minute = local.getMinutes();
  const occurrence = nextOccurrence(hour, minute, { type: "daily" }, undefined, now);
  if (occurrence === null || Math.abs(occurrence - target) > OFFSET_SLACK_MS) return null;
  return { hour, minute, date: dateText(occurrence), atMs: occurrence };
}

// ---- revision, actions, menus

export function repeatKey(recurrence: Recurrence): unknown[] {
  return recurrence.type === "weekly" ? ["weekly", [...recurrence.days].sort((a, b) => a - b)] : [recurrence.type];
}

export const revOf = (alarm: Alarm): string =>
  JSON.stringify([
    alarm.hour,
    alarm.minute,
    alarm.label,
    effectiveLevel(alarm),
    repeatKey(alarm.recurrence),
    alarm.date ?? null,
    alarm.preAlarmMinutes ?? null,
    alarm.followUp?.round ?? 0,
  ]);

export function entryActions(level: Level, autoDismiss: boolean, followUp: boolean): { actions: string[]; menus: { action: string; options: string[] }[] } {
  if (level === "soft" && autoDismiss) return { actions: [], menus: [] };
  const actions = followUp ? ["done", "again"] : ["onit", "snooze"];
  const menus = actions.filter((action) => action === "snooze" || action === "again").map((action) => ({ action, options: [...SNOOZE_OPTIONS] }));
  return { actions, menus };
}

// ---- agenda entries

export interface EntryTexts {
  followUpNote(round: number): string;
  preNote(minutes: number): string;
}

export interface AgendaPlan {
  entries: ScheduleEntry[];
  // The follow-up and snooze copies whose day is over; they leave the list.
  expiredCopies: Alarm[];
}

export function agendaEntries(alarms: readonly Alarm[], config: AlarmsConfig, notify: boolean, now: number, texts: EntryTexts): AgendaPlan {
  const entries: ScheduleEntry[] = [];
  const expiredCopies: Alarm[] = [];
  for (const alarm of alarms) {
    if (alarm.origin !== undefined && alarm.recurrence.type === "once" && alarm.date !== undefined && isExpired(alarm, now)) {
      expiredCopies.push(alarm);
      continue;
    }
    const occurrence = alarmNext(alarm, now);
    if (occurrence === null) continue;
    const level = effectiveLevel(alarm);
    const round = alarm.followUp?.round ?? 0;
    const rev = revOf(alarm);
    const common = { label: alarm.label, sound: alarm.sound, notify, hour: alarm.hour, minute: alarm.minute, rev };
    entries.push({
      id: alarm.id,
      atMs: occurrence,
      ...common,
      ...levelFlags(level),
      pre: false,
      note: alarm.followUp ? texts.followUpNote(round) : "",
      ...entryActions(level, config.autoDismiss, alarm.followUp !== undefined),
      round,
      level,
      autoDismiss: config.autoDismiss,
    });
    const headsUp = headsUpAt(occurrence, alarm.preAlarmMinutes, now);
    if (headsUp !== null) {
      entries.push({
        id: `${alarm.id}#pre`,
        atMs: headsUp,
        ...common,
        loud: false,
        blocking: false,
        omega: false,
        pre: true,
        note: texts.preNote(alarm.preAlarmMinutes!),
        actions: [],
        menus: [],
        round: 0,
        level: "soft",
      });
    }
  }
  return { entries, expiredCopies };
}

// The refusal of one of the alarm's entries, its own or its heads-up
// ("<id>#pre"), among the refused entries of this owner.
export function alarmRefusal(alarm: { id: string }, refused: readonly RefusedEntry[]): RefusedEntry | undefined {
  return refused.find((entry) => entry.id === alarm.id || entry.id.startsWith(`${alarm.id}#`));
}

// ---- answering an alert
// ---- answering an alert

export interface Answered {
  label: string;
  sound: string;
  level: string;
  round: number;
}

export type Copy = { ok: true; alarm: Omit<Alarm, "id"> } | { ok: false; error: string };

const clampRound = (round: number) => Math.min(MAX_ROUND, Math.max(1, round));

function oneShotAt(moment: number): { hour: number; minute: number; date: string } {
  const local = new Date(moment);
  return { hour: local.getHours(), minute: local.getMinutes(), date: dateText(moment) };
}

export function snoozeTarget(option: SnoozeOption, now: number): { hour: number; minute: number; date: string; atMs: number } | null {
  const offsets: Partial<Record<SnoozeOption, number>> = { "snooze-15m": 15, "snooze-1h": 60, "snooze-3h": 180 };
  const offset = offsets[option];
  if (offset !== undefined) return relativeOffset(offset, now);
  const today = new Date(now);
  const ahead = option === "snooze-tomorrow" ? 1 : (8 - today.getDay()) % 7 || 7;
  const moment = at(today, ahead, today.getHours(), today.getMinutes());
  return { ...oneShotAt(moment), atMs: moment };
}

const answeredLevel = (level: string): Level => (isLevel(level) ? level : "loud");

// The answered alarm again, once, at `target`.
function oneShotCopy(target: Pick<Alarm, "hour" | "minute" | "date">, answered: Answered, level: Level): Omit<Alarm, "id" | "origin"> {
  return {
    hour: target.hour,
    minute: target.minute,
    date: target.date,
    label: answered.label,
    sound: answered.sound === "" ? "glass" : answered.sound,
    level,
    loud: level !== "soft",
    recurrence: { type: "once" },
  };
}

export function snoozeCopy(action: string, answered: Answered, now: number): Copy {
  const option: SnoozeOption = action === "snooze" ? "snooze-1h" : (action as SnoozeOption);
  const target = snoozeTarget(option, now);
  if (target === null || target.atMs <= now) return { ok: false, error: `el snooze ${option} no cae en el futuro` };
  const raw = answeredLevel(answered.level);
  const level: Level = raw === "omega" ? "blocking" : raw;
  const alarm: Omit<Alarm, "id"> = { ...oneShotCopy(target, answered, level), origin: "snooze" };
  if (answered.round >= 1) alarm.followUp = { round: clampRound(answered.round + 1) };
  return { ok: true, alarm };
}

export function followUpCopy(action: "onit" | "again", answered: Answered, intervalMinutes: number, now: number): Copy {
  const target = relativeOffset(intervalMinutes, now);
  if (target === null) return { ok: false, error: `el seguimiento a ${intervalMinutes} min no se puede ubicar` };
  const raw = answeredLevel(answered.level);
  const level: Level = raw === "blocking" || raw === "omega" ? "loud" : raw;
  return {
    ok: true,
    alarm: {
      ...oneShotCopy(target, answered, level),
      followUp: { round: action === "onit" ? 1 : clampRound(answered.round + 1) },
      origin: "followUp",
    },
  };
}

// Another alert of the same batch may have created the same copy already.
export const sameCopy = (alarms: readonly Alarm[], copy: Omit<Alarm, "id">): boolean =>
  alarms.some(
    (alarm) =>
      alarm.recurrence.type === "once" &&
      alarm.label === copy.label &&
      alarm.date === copy.date &&
      alarm.hour === copy.hour &&
      alarm.minute === copy.minute &&
      (alarm.followUp?.round ?? 0) === (copy.followUp?.round ?? 0),
  );

// What "alarm-fired" does to the list: a one-shot whose revision still
// matches is spent.
export function afterFiring(alarms: readonly Alarm[], id: string, rev: string): { alarms: Alarm[]; removed: boolean } {
  const fired = alarms.find((alarm) => alarm.id === id);
  if (fired === undefined || fired.recurrence.type !== "once" || revOf(fired) !== rev) return { alarms: [...alarms], removed: false };
  return { alarms: alarms.filter((alarm) => alarm !== fired), removed: true };
}

// ---- ringing list

export interface Ringing {
  id: string;
  label: string;
  loud: boolean;
}

export const withRinging = (list: readonly Ringing[], entry: Ringing): Ringing[] => [...list.filter((item) => item.id !== entry.id), entry];

// ---- ordering and the panel

export function byNextOccurrence(alarms: readonly Alarm[], now: number): Alarm[] {
  const keyed = alarms.map((alarm) => ({ alarm, next: alarmNext(alarm, now) }));
  keyed.sort((a, b) => (a.next ?? Infinity) - (b.next ?? Infinity));
  return keyed.map((item) => item.alarm);
}

// The next clock time whose minute is 29 or 59: this hour while still ahead, else the next hour.
export function quickTime(minute: 29 | 59, now: number): { hour: number; minute: number } {
  const local = new Date(now);
  const thisHour = new Date(local.getFullYear(), local.getMonth(), local.getDate(), local.getHours(), minute, 0, 0).getTime();
  const hour = thisHour > now ? local.getHours() : (local.getHours() + 1) % 24;
  return { hour, minute };
}

export function timeLeft(ms: number): { days: number; hours: number; minutes: number } {
  const minutes = Math.floor(ms / 60_000);
  return { days: Math.floor(minutes / 1440), hours: Math.floor((minutes % 1440) / 60), minutes: minutes % 60 };
}

// ---- the older firing history

export interface MigratedRecord {
  key: string;
  source: "alarms";
  via: "alert";
  title: string;
  body: string;
  eid: string;
  at_ms: number;
  due_ms?: number;
  missed?: true;
  read: boolean;
}

export function migrateFiring(firing: LegacyFiring): MigratedRecord | null {
  if (typeof firing.alarmId !== "string" || typeof firing.firedAt !== "number" || !Number.isFinite(firing.firedAt)) return null;
  const firedAt = firing.firedAt;
  const missed = firing.missed === true;
  const record: MigratedRecord = {
    key: `mig-${firedAt}-${firing.alarmId}`,
    source: "alarms",
    via: "alert",
    title: "",
    body: typeof firing.label === "string" ? firing.label : "",
    eid: firing.alarmId,
    at_ms: firedAt,
    read: !missed,
  };
  if (missed) record.missed = true;
  if (typeof firing.hour === "number" && typeof firing.minute === "number") {
    const day = new Date(firedAt);
    let due = new Date(day.getFullYear(), day.getMonth(), day.getDate(), firing.hour, firing.minute, 0, 0).getTime();
    if (due - firedAt > 300_000) due = at(day, -1, firing.hour, firing.minute);
    if (firedAt - due <= 172_800_000) record.due_ms = due;
  }
  return record;
}
