import { matchReference } from "../agent/args";
// The task list's rules: pure functions of the list and of "now".

export interface Task {
  id: string;
  text: string;
  done: boolean;
  createdAt: number;
  urgent?: boolean;
  at?: number;
  followUp?: { round: number };
}

export interface TasksData {
  version: 1;
  tasks: Task[];
}

export interface TasksConfig {
  version: 1;
  hideCompleted: boolean;
}

export const DEFAULT_DATA: TasksData = { version: 1, tasks: [] };
export const DEFAULT_CONFIG: TasksConfig = { version: 1, hideCompleted: false };

export const FOLLOW_UP_MS = 10 * 60_000;
export const MAX_ROUND = 99;

export const SNOOZE_IDS = ["snooze-15m", "snooze-1h", "snooze-3h", "snooze-tomorrow", "snooze-monday"] as const;
export type SnoozeId = (typeof SNOOZE_IDS)[number];

export const SNOOZE_LABEL_KEYS: Record<SnoozeId, string> = {
  "snooze-15m": "tasks.at.snooze.15m",
  "snooze-1h": "tasks.at.snooze.1h",
  "snooze-3h": "tasks.at.snooze.3h",
  "snooze-tomorrow": "tasks.at.snooze.tomorrow",
  "snooze-monday": "tasks.at.snooze.monday",
};

export const isSnoozeId = (value: string): value is SnoozeId => (SNOOZE_IDS as readonly string[]).includes(value);

// ---- list operations (a missing id changes nothing)

export function addTask(tasks: readonly Task[], text: string, id: string, now: number): Task[] {
  const trimmed = text.trim();
  if (trimmed === "") return [...tasks];
  return [{ id, text: trimmed, done: false, createdAt: now }, ...tasks];
}

function update(tasks: readonly Task[], id: string, change: (task: Task) => Task): Task[] {
  return tasks.map((task) => (task.id === id ? change(task) : task));
}

export const setDone = (tasks: readonly Task[], id: string, done: boolean): Task[] => update(tasks, id, (task) => ({ ...task, done }));

export function toggleUrgent(tasks: readonly Task[], id: string): Task[] {
  return update(tasks, id, (task) => {
    const { urgent, ...rest } = task;
    return urgent === true ? rest : { ...rest, urgent: true };
  });
}

export function setUrgent(tasks: readonly Task[], id: string, urgent: boolean): Task[] {
  return update(tasks, id, (task) => {
    const { urgent: _old, ...rest } = task;
    return urgent ? { ...rest, urgent: true } : rest;
  });
}

export function editText(tasks: readonly Task[], id: string, text: string): Task[] {
  const trimmed = text.trim();
  if (trimmed === "") return [...tasks];
  return update(tasks, id, (task) => ({ ...task, text: trimmed }));
}

export const removeTask = (tasks: readonly Task[], id: string): Task[] => tasks.filter((task) => task.id !== id);
export const clearCompleted = (tasks: readonly Task[]): Task[] => tasks.filter((task) => !task.done);

export function setTime(tasks: readonly Task[], id: string, at: number | null): Task[] {
  return update(tasks, id, (task) => {
    const { at: _at, followUp: _followUp, ...rest } = task;
    return at === null ? rest : { ...rest, at };
  });
}

// ---- reading the list

// Pending urgent tasks first; everything else keeps the stored order.
export function displayOrder(tasks: readonly Task[]): Task[] {
  const first = (task: Task) => (task.urgent === true && !task.done ? 0 : 1);
  return [...tasks].sort((a, b) => first(a) - first(b));
}

export const isOverdue = (task: Task, now: number): boolean => !task.done && task.at !== undefined && task.at <= now;
export const pendingCount = (tasks: readonly Task[]): number => tasks.filter((task) => !task.done).length;
export const doneCount = (tasks: readonly Task[]): number => tasks.filter((task) => task.done).length;

export function nextLocalMidnight(now: number): number {
  const date = new Date(now);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1).getTime();
}

// The next moment the panel must turn over without input.
export function nextWake(tasks: readonly Task[], now: number): number | null {
  const limit = nextLocalMidnight(now);
  let best: number | null = null;
  for (const task of tasks) {
    if (task.done || task.at === undefined || task.at <= now) continue;
    if (best === null || task.at < best) best = task.at;
  }
  if (best === null) return null;
  return Math.min(best, limit);
}

const pad = (n: number) => String(n).padStart(2, "0");

const sameLocalDay = (a: number, b: number) => {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
};

export function clockText(ms: number): string {
  const date = new Date(ms);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export function timeLabel(at: number, now: number): string {
  if (sameLocalDay(at, now)) return clockText(at);
  const date = new Date(at);
  return `${date.getDate()}/${date.getMonth() + 1} ${clockText(at)}`;
}

// The time editor's value for a task without a time: minute 30 of this hour
// when still ahead, else the next full hour.
export function defaultEditMoment(now: number): number {
  const date = new Date(now);
  date.setSeconds(0, 0);
  if (date.getMinutes() < 30) date.setMinutes(30);
  else date.setHours(date.getHours() + 1, 0);
  return date.getTime();
}

const CLOCK = /^(\d{1,2}):(\d{2})$/;

export function parseClock(text: string): { hour: number; minute: number } | null {
  const match = CLOCK.exec(text.trim());
  if (match === null) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  if (hour > 23 || minute > 59) return null;
  return { hour, minute };
}

function atClock(day: number, hour: number, minute: number): number {
  const date = new Date(day);
  date.setHours(hour, minute, 0, 0);
  return date.getTime();
}

// Today at that clock time when still ahead, else tomorrow.
export function nextOccurrence(hour: number, minute: number, now: number): number {
  const today = atClock(now, hour, minute);
  if (today > now) return today;
  const date = new Date(now);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1, hour, minute).getTime();
}

// An "HH:MM" edit: a task due on a later day keeps its day.
export function timeFromEdit(text: string, currentAt: number | undefined, now: number): number | null {
  const clock = parseClock(text);
  if (clock === null) return null;
  if (currentAt !== undefined && !sameLocalDay(currentAt, now) && currentAt > now) return atClock(currentAt, clock.hour, clock.minute);
  return nextOccurrence(clock.hour, clock.minute, now);
}

// ---- snoozing

export function snoozeTarget(option: SnoozeId, base: number): number {
  const date = new Date(base);
  date.setSeconds(0, 0);
  switch (option) {
    case "snooze-15m":
      return date.getTime() + 15 * 60_000;
    case "snooze-1h":
      return date.getTime() + 60 * 60_000;
    case "snooze-3h":
      return date.getTime() + 180 * 60_000;
    case "snooze-tomorrow":
      return new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1, date.getHours(), date.getMinutes()).getTime();
    case "snooze-monday": {
      const ahead = (8 - date.getDay()) % 7 || 7;
      return new Date(date.getFullYear(), date.getMonth(), date.getDate() + ahead, date.getHours(), date.getMinutes()).getTime();
    }
  }
}

export const snoozeBase = (task: Task, now: number): number => (task.at !== undefined && task.at > now ? task.at : now);

// The menu's options whose target is still ahead.
export function snoozeOptions(task: Task, now: number): { id: SnoozeId; target: number }[] {
  const base = snoozeBase(task, now);
  return SNOOZE_IDS.map((id) => ({ id, target: snoozeTarget(id, base) })).filter((option) => option.target > now);
}

// ---- answers from a ringing task

export type AnswerOutcome = { tasks: Task[]; applied: true; task: Task; round: number; finish: boolean } | { tasks: Task[]; applied: false };

export function applyAnswer(tasks: readonly Task[], id: string, action: string, now: number): AnswerOutcome {
  const task = tasks.find((candidate) => candidate.id === id);
  if (task === undefined) return { tasks: [...tasks], applied: false };
  const current = task.followUp?.round ?? 0;
  const next = Math.min(Math.max(1, current) + (current >= 1 ? 1 : 0), MAX_ROUND);
  const { followUp: _followUp, ...bare } = task;
  let changed: Task;
  let finish = false;
  let round = next;
  if (action === "done") {
    changed = { ...bare, done: true };
    finish = true;
    round = current;
  } else if (action === "onit" || action === "again") {
    changed = { ...bare, at: now + FOLLOW_UP_MS, followUp: { round: next } };
  } else if (action === "snooze" || isSnoozeId(action)) {
    const target = snoozeTarget(action === "snooze" ? "snooze-1h" : (action as SnoozeId), now);
    if (current >= 1) changed = { ...bare, at: target, followUp: { round: next } };
    else {
      changed = { ...bare, at: target };
      round = 0;
    }
  } else return { tasks: [...tasks], applied: false };
  return { tasks: tasks.map((candidate) => (candidate.id === id ? changed : candidate)), applied: true, task: changed, round, finish };
}

// ---- ring entries for the alarm schedule hub

export interface RingEntry {
  id: string;
  atMs: number;
  label: string;
  sound: string;
  loud: boolean;
  blocking: boolean;
  notify: boolean;
  pre: boolean;
  note: string;
  title: string;
  actions: string[];
  menus: { action: string; options: string[] }[];
  round: number;
  level: string;
  autoDismiss: boolean;
  hour: number;
  minute: number;
}

export function ringEntries(tasks: readonly Task[], now: number, notify: boolean, title: string): RingEntry[] {
  return tasks
    .filter((task): task is Task & { at: number } => !task.done && task.at !== undefined && task.at > now)
    .sort((a, b) => a.at - b.at)
    .map((task) => {
      const actions = task.followUp ? ["done", "again"] : ["onit", "snooze"];
      const date = new Date(task.at);
      return {
        id: task.id,
        atMs: task.at,
        label: task.text,
        sound: "glass",
        loud: false,
        blocking: false,
        notify,
        pre: false,
        note: "",
        title,
        actions,
        menus: actions.filter((action) => action === "snooze" || action === "again").map((action) => ({ action, options: [...SNOOZE_IDS] })),
        round: task.followUp?.round ?? 0,
        level: "soft",
        autoDismiss: false,
        hour: date.getHours(),
        minute: date.getMinutes(),
      };
    });
}

// ---- references (agent actions)

export const matchTasks = (tasks: readonly Task[], reference: string): Task[] =>
  matchReference(
    tasks,
    reference,
    (task) => task.id,
    (task) => task.text,
  );

// ---- the agent's `at` argument

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{1,2}):(\d{2})$/;

export type AtArgument = { ok: true; at: number | null } | { ok: false; error: string };

export function readAtArgument(value: unknown, now: number): AtArgument {
  if (value === undefined || value === null || value === "") return { ok: true, at: null };
  let at: number;
  if (typeof value === "number") {
    if (!Number.isFinite(value) || value <= 0) {
      return { ok: false, error: `Invalid 'at': ${value}. Pass epoch milliseconds, "HH:MM" or "YYYY-MM-DD HH:MM".` };
    }
    at = Math.round(value);
  } else if (typeof value === "string") {
    const text = value.trim();
    const full = DATE_TIME.exec(text);
    const clock = /^(\d{1,2}):(\d{2})$/.exec(text);
    if (full !== null) {
      const [year, month, day, hour, minute] = full.slice(1).map(Number) as [number, number, number, number, number];
      if (hour > 23 || minute > 59) return { ok: false, error: `Invalid time in "${text}".` };
      const date = new Date(year, month - 1, day, hour, minute);
      const real =
        date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day && date.getHours() === hour && date.getMinutes() === minute;
      if (!real) return { ok: false, error: `"${text}" is not a real local date-time.` };
      at = date.getTime();
    } else if (clock !== null) {
      const hour = Number(clock[1]);
      const minute = Number(clock[2]);
      if (hour > 23 || minute > 59) return { ok: false, error: `Invalid time "${text}". Use 24h "HH:MM" — e.g. "07:30" or "15:05".` };
      at = nextOccurrence(hour, minute, now);
    } else {
      return {
        ok: false,
        error: `Invalid 'at': "${text}". Use 24h "HH:MM" for today-or-tomorrow, "YYYY-MM-DD HH:MM" for a specific day, or epoch milliseconds.`,
      };
    }
  } else {
    return { ok: false, error: `'at' must be a string ("HH:MM" or "YYYY-MM-DD HH:MM") or epoch milliseconds.` };
  }
  if (at <= now) {
    return { ok: false, error: `That moment (${new Date(at).toISOString()}) is already in the past, so the task would never ring. Pass a future one.` };
  }
  return { ok: true, at };
}

// ---- reading a stored value

export function readTasks(value: unknown): Task[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (task): task is Task => typeof task === "object" && task !== null && typeof (task as Task).id === "string" && typeof (task as Task).text === "string",
  );
}
