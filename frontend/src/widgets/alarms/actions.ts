import { now } from "../../lib/clock";
import { notificationHistoryStore } from "../../records";
import { isRecord, matchReference, onlyMatch, requireText } from "../agent";
import type { AgentAction } from "../types";
import {
  alarmNext,
  byNextOccurrence,
  clockText,
  effectiveLevel,
  headsUpAt,
  isExpired,
  isKnownSound,
  isLevel,
  MAX_PRE_MINUTES,
  nextOccurrence,
  parseDate,
  relativeOffset,
  type Alarm,
  type Level,
  type Recurrence,
} from "./model";
import { alarmRecords, alarmsStore, cancelByTask } from "./service";

// The alarms' agent actions. Every change is one store write; a rule that an
// argument breaks fails the action with a text that states the rule.

export interface AlarmSummary {
  id: string;
  time: string;
  label: string;
  sound: string;
  soundWarning?: string;
  loud: boolean;
  level: Level;
  recurrence: Recurrence;
  date: string | null;
  nextFireAt: number | null;
  expired?: string;
  preAlarmMinutes: number | null;
  taskId: string | null;
  preAlarmFireAt: number | null;
  preAlarmSkipped?: string;
}

export function summaryOf(alarm: Alarm, moment: number): AlarmSummary {
  const next = alarmNext(alarm, moment);
  const headsUp = next === null ? null : headsUpAt(next, alarm.preAlarmMinutes, moment);
  const summary: AlarmSummary = {
    id: alarm.id,
    time: clockText(alarm.hour, alarm.minute),
    label: alarm.label,
    sound: alarm.sound,
    loud: alarm.loud,
    level: effectiveLevel(alarm),
    recurrence: alarm.recurrence,
    date: alarm.date ?? null,
    nextFireAt: next,
    preAlarmMinutes: alarm.preAlarmMinutes ?? null,
    taskId: alarm.taskId ?? null,
    preAlarmFireAt: headsUp,
  };
  if (!isKnownSound(alarm.sound)) summary.soundWarning = `Unknown sound "${alarm.sound}": it rings with the default sound (glass).`;
  if (isExpired(alarm, moment)) summary.expired = "This one-time alarm's date and time have passed; it will not ring until its time or date is changed.";
  if (alarm.preAlarmMinutes !== undefined && next !== null && headsUp === null)
    summary.preAlarmSkipped = "The heads-up moment for the next occurrence has already passed; only the alarm itself will ring.";
  return summary;
}

const TIME = /^([01]?\d|2[0-3]):([0-5]\d)$/;

export function readTime(value: unknown): { hour: number; minute: number } {
  const text = typeof value === "string" ? value.trim() : "";
  const match = TIME.exec(text);
  if (!match) throw new Error('time must be 24h "HH:MM" (00:00 to 23:59).');
  return { hour: Number(match[1]), minute: Number(match[2]) };
}

// Id, else every alarm at a time "HH:MM", else the label (equal, then containing), ignoring case.
export function resolveAlarm(alarms: readonly Alarm[], reference: unknown): Alarm {
  const ref = requireText(reference, "alarm");
  const time = TIME.exec(ref);
  const atTime =
    time && !alarms.some((alarm) => alarm.id === ref) ? alarms.filter((alarm) => alarm.hour === Number(time[1]) && alarm.minute === Number(time[2])) : [];
  const found =
    atTime.length > 0
      ? atTime
      : matchReference(
          alarms,
          ref,
          (alarm) => alarm.id,
          (alarm) => alarm.label,
        );
  return onlyMatch(
    found,
    ref,
    (alarm) => `${clockText(alarm.hour, alarm.minute)} ${alarm.label}`.trim(),
    `No alarm matches "${ref}". Use alarms_list to see the alarms.`,
  );
}

function readRecurrence(value: unknown): Recurrence {
  if (value === "once" || value === "daily") return { type: value };
  if (isRecord(value) && (value.type === "once" || value.type === "daily")) return { type: value.type };
  if (isRecord(value) && value.type === "weekly") {
    const days = value.days;
    if (!Array.isArray(days) || days.length === 0 || !days.every((day) => Number.isInteger(day) && day >= 0 && day <= 6))
      throw new Error("A weekly recurrence needs days: a non-empty list of weekdays 0 (Sunday) to 6 (Saturday).");
    return { type: "weekly", days: [...new Set(days as number[])].sort((a, b) => a - b) };
  }
  throw new Error('recurrence must be "once", "daily" or {"type": "weekly", "days": [0-6, …]}.');
}

function readPre(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) throw new Error(`pre_alarm_minutes must be a number from 1 to ${MAX_PRE_MINUTES}.`);
  const minutes = Math.round(value);
  if (minutes < 1 || minutes > MAX_PRE_MINUTES) throw new Error(`pre_alarm_minutes must be from 1 to ${MAX_PRE_MINUTES}.`);
  return minutes;
}

const TASK_REF = /^tasks:[^\s\p{Cc}]+$/u;

function readTaskId(value: unknown): string {
  if (typeof value !== "string" || !TASK_REF.test(value))
    throw new Error('taskId must read "tasks:" followed by the task id (no blanks or control characters).');
  return value;
}

function readOffset(input: Record<string, unknown>): number | null {
  const hours = input.in_hours;
  const minutes = input.in_minutes;
  if (hours === undefined && minutes === undefined) return null;
  for (const [name, value] of [
    ["in_hours", hours],
    ["in_minutes", minutes],
  ] as const) {
    if (value !== undefined && (typeof value !== "number" || !Number.isFinite(value) || value < 0)) throw new Error(`${name} must be a number ≥ 0.`);
  }
  return Math.round(((hours as number | undefined) ?? 0) * 60 + ((minutes as number | undefined) ?? 0));
}

// The fields an add or an update sets, read with the rules of both.
function applyArguments(base: Alarm, input: Record<string, unknown>, others: readonly Alarm[], moment: number, adding: boolean): Alarm {
  const alarm: Alarm = { ...base };
  const offset = readOffset(input);
  if (offset !== null && input.time !== undefined) throw new Error("Pass either time or in_hours/in_minutes, not both.");
  if (offset !== null && input.date !== undefined && input.date !== null) throw new Error("A date cannot be combined with in_hours/in_minutes.");
  if (input.recurrence !== undefined) alarm.recurrence = readRecurrence(input.recurrence);
  if (offset !== null) {
    const target = relativeOffset(offset, moment);
    if (target === null) throw new Error("in_hours/in_minutes must add up to 1 minute to 23 h 59 min from now.");
    alarm.hour = target.hour;
    alarm.minute = target.minute;
    if (alarm.recurrence.type === "once") alarm.date = target.date;
  } else if (input.time !== undefined) {
    Object.assign(alarm, readTime(input.time));
  } else if (adding) {
    throw new Error('time ("HH:MM") is required unless in_hours/in_minutes is given.');
  }
  if (input.date === null) delete alarm.date;
  else if (input.date !== undefined) {
    if (typeof input.date !== "string" || parseDate(input.date) === null) throw new Error('date must be a real day "YYYY-MM-DD".');
    alarm.date = input.date;
  }
  if (alarm.recurrence.type !== "once") delete alarm.date;
  if (input.date !== undefined && input.date !== null) {
    if (alarm.recurrence.type !== "once") throw new Error('A date needs recurrence "once".');
    if (nextOccurrence(alarm.hour, alarm.minute, alarm.recurrence, alarm.date, moment) === null) throw new Error("date and time must lie in the future.");
  }
  if (input.label !== undefined) {
    if (typeof input.label !== "string") throw new Error("label must be text.");
    alarm.label = input.label.trim();
  }
  if (input.sound !== undefined) {
    if (typeof input.sound !== "string" || input.sound.trim() === "") throw new Error("sound must be a sound name.");
    alarm.sound = input.sound.trim();
  }
  if (input.level !== undefined) {
    if (!isLevel(input.level)) throw new Error('level must be "soft", "loud", "blocking" or "omega".');
    alarm.level = input.level;
  } else if (input.loud !== undefined) {
    if (typeof input.loud !== "boolean") throw new Error("loud must be true or false.");
    alarm.level = input.loud ? "loud" : "soft";
  }
  alarm.loud = effectiveLevel(alarm) !== "soft";
  if (input.pre_alarm_minutes === null) delete alarm.preAlarmMinutes;
  else if (input.pre_alarm_minutes !== undefined) alarm.preAlarmMinutes = readPre(input.pre_alarm_minutes);
  if (input.taskId === null) delete alarm.taskId;
  else if (input.taskId !== undefined) alarm.taskId = readTaskId(input.taskId);
  if (effectiveLevel(alarm) === "omega") {
    if (alarm.recurrence.type !== "once") throw new Error('An omega alarm cannot repeat: use recurrence "once".');
    if (others.some((other) => other.id !== alarm.id && effectiveLevel(other) === "omega")) throw new Error("Only one alarm may have the level omega.");
  }
  return alarm;
}

const ADD_PROPERTIES = {
  time: { type: "string", description: '24h "HH:MM" local time. The next time the clock reaches it, unless date is given.' },
  in_hours: { type: "number", description: "Ring this many hours from now (with in_minutes; not with time). Up to 23 h 59 min in total." },
  in_minutes: { type: "number", description: "Ring this many minutes from now (with in_hours; not with time)." },
  date: { type: ["string", "null"], description: '"YYYY-MM-DD" local day of a one-time alarm; needs recurrence "once"; date + time must be in the future.' },
  label: { type: "string", description: "Shown when it rings." },
  recurrence: { description: '"once" (default), "daily" or {"type": "weekly", "days": [0-6]} with 0 = Sunday.' },
  level: { type: "string", enum: ["soft", "loud", "blocking", "omega"], description: 'How it rings; default "loud". Only one omega alarm, never repeating.' },
  loud: { type: "boolean", description: "Used only without level: true loud, false soft." },
  sound: { type: "string", description: '"glass" (default), "ping", "sosumi", "funk", "hero" or "submarine".' },
  pre_alarm_minutes: { type: ["number", "null"], description: `A heads-up this many minutes before (1 to ${MAX_PRE_MINUTES}).` },
  taskId: { type: ["string", "null"], description: 'The task it belongs to: "tasks:<task id>".' },
};

export interface AlarmActionDeps {
  newId(): string;
}

export function makeAlarmActions(deps: AlarmActionDeps = { newId: () => crypto.randomUUID() }): AgentAction[] {
  const load = async () => (await alarmsStore().load()).alarms;
  return [
    {
      name: "alarms_add",
      description: "Add an alarm to Trovane. Returns the alarm's summary (with its id and when it rings next).",
      inputSchema: { type: "object", properties: ADD_PROPERTIES },
      handler: async (input) => {
        const moment = now();
        const alarms = await load();
        const base: Alarm = { id: deps.newId(), hour: 0, minute: 0, label: "", sound: "glass", level: "loud", loud: true, recurrence: { type: "once" } };
        const alarm = applyArguments(base, input, alarms, moment, true);
        await alarmsStore().mutate((current) => ({ ...current, alarms: [...current.alarms, alarm] }));
        return summaryOf(alarm, moment);
      },
    },
    {
      name: "alarms_list",
      description: "List every alarm, the next to ring first (alarms that will not ring come last).",
      inputSchema: { type: "object", properties: {} },
      handler: async () => {
        const moment = now();
        return byNextOccurrence(await load(), moment).map((alarm) => summaryOf(alarm, moment));
      },
    },
    {
      name: "alarms_history",
      description: "The alarms that rang, newest first, from the notification history (heads-ups excluded).",
      inputSchema: {
        type: "object",
        properties: {
          limit: { type: "number", description: "At most this many (a whole number ≥ 1)." },
          missed_only: { type: "boolean", description: "Only firings the user missed and has not acknowledged." },
        },
      },
      handler: async (input) => {
        if (input.limit !== undefined && !(Number.isInteger(input.limit) && (input.limit as number) >= 1)) throw new Error("limit must be a whole number ≥ 1.");
        const alarms = await load();
        const ids = new Set(alarms.map((alarm) => alarm.id));
        const records = alarmRecords((await notificationHistoryStore().load()).records)
          .map((record) => {
            const when = new Date(record.due_ms ?? record.at_ms);
            return {
              alarmId: record.eid ?? "",
              time: clockText(when.getHours(), when.getMinutes()),
              label: record.body,
              firedAt: record.at_ms,
              stillSet: ids.has(record.eid ?? ""),
              missed: record.missed === true && !record.read,
            };
          })
          .filter((row) => input.missed_only !== true || row.missed)
          .sort((a, b) => b.firedAt - a.firedAt);
        return input.limit === undefined ? records : records.slice(0, input.limit as number);
      },
    },
    {
      name: "alarms_update",
      description:
        "Change an alarm: pass alarm (its id, a time HH:MM or its label) and only the fields to change. date, pre_alarm_minutes and taskId accept null to clear.",
      inputSchema: {
        type: "object",
        properties: { alarm: { type: "string", description: "Id, time HH:MM or label." }, ...ADD_PROPERTIES },
        required: ["alarm"],
      },
      handler: async (input) => {
        const moment = now();
        const alarms = await load();
        const previous = resolveAlarm(alarms, input.alarm);
        const fields = Object.keys(input).filter((key) => key !== "alarm" && input[key] !== undefined);
        if (fields.length === 0) throw new Error("Pass at least one field to change.");
        for (const key of fields) {
          if (input[key] === null && !["date", "pre_alarm_minutes", "taskId"].includes(key))
            throw new Error(`${key} cannot be null; only date, pre_alarm_minutes and taskId can be cleared.`);
        }
        const updated = applyArguments(previous, input, alarms, moment, false);
        await alarmsStore().mutate((current) => ({ ...current, alarms: current.alarms.map((alarm) => (alarm.id === previous.id ? updated : alarm)) }));
        return { updated: summaryOf(updated, moment), previous: summaryOf(previous, moment) };
      },
    },
    {
      name: "alarms_remove",
      description: "Remove an alarm: pass alarm (its id, a time HH:MM or its label).",
      inputSchema: { type: "object", properties: { alarm: { type: "string", description: "Id, time HH:MM or label." } }, required: ["alarm"] },
      handler: async (input) => {
        const moment = now();
        const alarm = resolveAlarm(await load(), input.alarm);
        await alarmsStore().mutate((current) => ({ ...current, alarms: current.alarms.filter((item) => item.id !== alarm.id) }));
        return { removed: summaryOf(alarm, moment) };
      },
    },
    {
      name: "alarms_cancel_by_task",
      description: 'Remove the alarms made for a task and take their alerts off the screen. taskId reads "tasks:<task id>".',
      inputSchema: { type: "object", properties: { taskId: { type: "string", description: '"tasks:<task id>"' } }, required: ["taskId"] },
      handler: async (input) => {
        const taskId = requireText(input.taskId, "taskId");
        await alarmsStore().load();
        const alarms = await cancelByTask(taskId);
        return { cancelled: alarms.length, alarms: alarms.map((alarm) => ({ id: alarm.id, time: clockText(alarm.hour, alarm.minute), label: alarm.label })) };
      },
    },
  ];
}

export const alarmActions = makeAlarmActions();
