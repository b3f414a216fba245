import { addDaysTo, dayOf, isDay, parseDay } from "../../lib/dates";

// The day's list that the user and the agent both edit: the stored record,
// its roll-over to a new day, the sections, the quick-entry syntax and every
// operation. Operations are pure and fail with an English text the agent reads.

export type By = "user" | "agent";
export type Tier = "now" | "today" | "later";
export type LineKind = "item" | "text" | "heading";

export interface Note {
  id: string;
  text: string;
  kind: "question" | "verified";
  source?: string;
  at: number;
}

export interface Line {
  id: string;
  kind: LineKind;
  text: string;
  body?: string;
  author: By;
  tier: Tier;
  urgent?: true;
  important?: true;
  revisitOn?: string;
  carriedSince?: string;
  cameBackOn?: string;
  seenByUser?: boolean;
  wordsByUser?: true;
  notes?: Note[];
  done?: { at: number; by: By; evidence?: string };
  createdAt: number;
  updatedAt: number;
}

export interface Reminder {
  id: string;
  atMs: number;
  lineIds: string[];
  by: By;
  label?: string;
}

export interface Question {
  id: string;
  text: string;
  lineId?: string;
  at: number;
  answer?: string;
  answeredAt?: number;
}

export interface LogEntry {
  seq: number;
  at: number;
  by: By;
  op: string;
  lineId?: string;
  text?: string;
  questionId?: string;
  question?: string;
  answer?: string;
}

export interface TodoRecord {
  version: 1;
  day: string;
  lines: Line[];
  removed: Line[];
  reminders: Reminder[];
  questions: Question[];
  seq: number;
  log: LogEntry[];
  nudgeOff?: true;
}

export const DEFAULT_TODO: TodoRecord = { version: 1, day: "", lines: [], removed: [], reminders: [], questions: [], seq: 0, log: [] };

export const DAY_MS = 86_400_000;
export const LOG_KEEP_MS = 14 * DAY_MS;
// Removed lines stay for undo and the agent's change log for as long as the
// log keeps its entries, and never more than this many.
export const REMOVED_KEEP_MS = LOG_KEEP_MS;
export const REMOVED_MAX = 200;
export const MAX_OPEN_QUESTIONS = 3;

export class TodoError extends Error {}

const fail = (message: string): never => {
  throw new TodoError(message);
};

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

export function normalizeTodo(value: unknown): TodoRecord {
  if (!isObject(value)) return { ...DEFAULT_TODO };
  const lines = Array.isArray(value.lines)
    ? value.lines
        .filter((line): line is Line => isObject(line) && typeof line.id === "string" && typeof line.text === "string")
        .map((line) => {
          if (line.body === undefined || typeof line.body === "string") return line;
          const { body: _dropped, ...rest } = line;
          return rest as Line;
        })
    : [];
  const array = <T>(field: unknown): T[] => (Array.isArray(field) ? (field as T[]) : []);
  const record: TodoRecord = {
    version: 1,
    day: typeof value.day === "string" ? value.day : "",
    lines,
    removed: array<Line>(value.removed),
    reminders: array<Reminder>(value.reminders),
    questions: array<Question>(value.questions),
    seq: typeof value.seq === "number" ? value.seq : 0,
    log: array<LogEntry>(value.log),
  };
  if (value.nudgeOff === true) record.nudgeOff = true;
  return record;
}

export function matchKey(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();
}

export const hasUsersWords = (line: Line): boolean => line.author === "user" || line.wordsByUser === true;
export const isOpen = (line: Line): boolean => line.kind === "item" && line.done === undefined;

// A day that does not read as one stays as it is.
export const addDays = (day: string, days: number): string => addDaysTo(day, days) ?? day;

export function weekdayOf(day: string): number {
  const parsed = parseDay(day);
  return parsed === null ? 0 : new Date(parsed.year, parsed.month - 1, parsed.day, 12).getDay();
}

// The next such weekday after `day`, 7 days ahead when it is that weekday.
export function nextWeekday(day: string, weekday: number): string {
  const ahead = (weekday - weekdayOf(day) + 7) % 7 || 7;
  return addDays(day, ahead);
}

export function appendLog(record: TodoRecord, time: number, by: By, op: string, line?: Line | null, extra: Partial<LogEntry> = {}): TodoRecord {
  const seq = record.seq + 1;
  const entry: LogEntry = { seq, at: time, by, op };
  if (line) {
    entry.lineId = line.id;
    entry.text = line.text;
  }
  Object.assign(entry, extra);
  return { ...record, seq, log: [...record.log.filter((kept) => kept.at >= time - LOG_KEEP_MS), entry] };
}

export function rollOver(record: TodoRecord, today: string): TodoRecord {
  if (record.day === today || today < record.day) return record;
  if (record.day === "") return { ...record, day: today };
  const previous = record.day;
  const lines = record.lines.map((line): Line => {
    if (!isOpen(line)) return line;
    if (line.tier === "later") {
      if (line.revisitOn === undefined || line.revisitOn > today) return line;
      const { revisitOn: _gone, ...rest } = line;
      return { ...rest, tier: "today", cameBackOn: today };
    }
    return line.carriedSince === undefined ? { ...line, carriedSince: previous } : line;
  });
  return { ...record, lines, day: today };
}

export interface TodoSections {
  urgent: Line[];
  important: Line[];
  today: Line[];
  tomorrow: Line[];
  later: Line[];
  questions: Question[];
  doneToday: Line[];
}

const orderRank = (line: Line) => (line.carriedSince !== undefined ? 0 : line.author === "user" ? 1 : 2);

function byCarryThenAuthor(lines: Line[]): Line[] {
  return lines
    .map((line, index) => ({ line, index }))
    .sort((a, b) => {
      const rank = orderRank(a.line) - orderRank(b.line);
      if (rank !== 0) return rank;
      if (a.line.carriedSince !== undefined && b.line.carriedSince !== undefined && a.line.carriedSince !== b.line.carriedSince)
        return a.line.carriedSince < b.line.carriedSince ? -1 : 1;
      return a.index - b.index;
    })
    .map((entry) => entry.line);
}

export const inUrgentGroup = (line: Line): boolean => line.tier === "now" || (line.tier === "today" && line.urgent === true);

export function todoSections(record: TodoRecord, day: string): TodoSections {
  const open = record.lines.filter((line) => line.done === undefined);
  const urgent = open.filter(inUrgentGroup);
  const important = open.filter((line) => line.tier === "today" && line.urgent !== true && line.important === true);
  const today = open.filter((line) => line.tier === "today" && line.urgent !== true && line.important !== true);
  const later = open
    .filter((line) => line.tier === "later")
    .map((line, index) => ({ line, index }))
    .sort((a, b) => {
      const [x, y] = [a.line.revisitOn, b.line.revisitOn];
      if (x === y) return a.index - b.index;
      if (x === undefined) return 1;
      if (y === undefined) return -1;
      return x < y ? -1 : 1;
    })
    .map((entry) => entry.line);
  const tomorrow = addDays(day, 1);
  return {
    urgent: byCarryThenAuthor(urgent),
    important: byCarryThenAuthor(important),
    today: byCarryThenAuthor(today),
    tomorrow: later.filter((line) => line.revisitOn === tomorrow),
    later: later.filter((line) => line.revisitOn !== tomorrow),
    questions: record.questions.filter((question) => question.answeredAt === undefined),
    doneToday: record.lines.filter((line) => line.done !== undefined && dayOf(line.done.at) === day),
  };
}

const WEEKDAYS: Record<string, number> = {
  domingo: 0,
  lunes: 1,
  martes: 2,
  miercoles: 3,
  jueves: 4,
  viernes: 5,
  sabado: 6,
  sunday: 0,
  monday: 1,
  tuesday: 2,
  wednesday: 3,
  thursday: 4,
  friday: 5,
  saturday: 6,
};

export interface QuickEntry {
  text: string;
  urgent?: true;
  important?: true;
  tier?: "later";
  revisitOn?: string;
}

export function parseQuickEntry(input: string, today: string): QuickEntry {
  let rest = input.trim();
  let urgent = false;
  let important = false;
  for (;;) {
    if (rest.startsWith("!")) urgent = true;
    else if (rest.startsWith("*")) important = true;
    else break;
    rest = rest.slice(1).trimStart();
  }
  const words = matchKey(rest).split(" ");
  const last = words[words.length - 1] ?? "";
  let date: string | undefined;
  if (words.length >= 2 && words[words.length - 2] === "pasado" && last === "manana") date = addDays(today, 2);
  else if (last === "manana" || last === "tomorrow") date = addDays(today, 1);
  else if (WEEKDAYS[last] !== undefined) date = nextWeekday(today, WEEKDAYS[last]);
  const entry: QuickEntry = { text: rest };
  if (urgent) entry.urgent = true;
  if (important) entry.important = true;
  if (date !== undefined && !urgent) {
    entry.tier = "later";
    entry.revisitOn = date;
  }
  return entry;
}

export function findDuplicate(lines: readonly Line[], text: string): Line | undefined {
  const key = matchKey(text);
  if (key.length < 3) return undefined;
  return lines.find((line) => line.done === undefined && line.kind === "item" && matchKey(line.text) === key);
}

export interface NewItem {
  text?: unknown;
  body?: unknown;
  tier?: unknown;
  urgent?: unknown;
  important?: unknown;
  kind?: unknown;
  revisitOn?: unknown;
}

const TIERS: readonly string[] = ["now", "today", "later"];

function readTier(tier: unknown): Tier {
  if (typeof tier !== "string" || !TIERS.includes(tier)) fail(`Invalid tier "${String(tier)}". One of: now, today, later.`);
  return tier as Tier;
}

function readRevisit(value: unknown): string | undefined {
  if (value === null || value === undefined || value === "") return undefined;
  if (typeof value !== "string" || !isDay(value)) fail(`'revisitOn' must be "YYYY-MM-DD".`);
  return (value as string).trim();
}

export interface AddResult {
  record: TodoRecord;
  added: { id: string; possibleDuplicateOf?: string }[];
}

export function addLines(record: TodoRecord, items: readonly NewItem[], by: By, now: number, newId: () => string, after?: string | null): AddResult {
  if (items.length === 0) fail("Nothing to add: 'items' is empty.");
  let next = record;
  const built: Line[] = [];
  const added: AddResult["added"] = [];
  for (const item of items) {
    if (typeof item.text !== "string" || item.text.trim() === "") fail("Every item needs a non-empty 'text'.");
    if (item.body !== undefined && typeof item.body !== "string") fail("'body' must be a string.");
    const tier = item.tier === undefined ? "today" : readTier(item.tier);
    const kind = item.kind === undefined ? "item" : item.kind;
    if (kind !== "item" && kind !== "text" && kind !== "heading") fail(`Invalid kind "${String(kind)}".`);
    if (kind === "heading" && by === "agent") fail("Headings are the user's: the agent cannot add one.");
    const revisitOn = readRevisit(item.revisitOn);
    const line: Line = { id: newId(), kind: kind as LineKind, text: (item.text as string).trim(), author: by, tier, createdAt: now, updatedAt: now };
    const body = typeof item.body === "string" ? item.body.trim() : "";
    if (body !== "") line.body = body;
    if (item.urgent === true) line.urgent = true;
    if (item.important === true) line.important = true;
    if (revisitOn !== undefined) line.revisitOn = revisitOn;
    if (by === "agent") line.seenByUser = false;
    const result: AddResult["added"][number] = { id: line.id };
    if (line.kind === "item") {
      const duplicate = findDuplicate([...record.lines, ...built], line.text);
      if (duplicate) result.possibleDuplicateOf = duplicate.id;
    }
    built.push(line);
    added.push(result);
    next = appendLog(next, now, by, "add", line);
  }
  let lines: Line[];
  if (after !== undefined && after !== null) {
    const at = record.lines.findIndex((line) => line.id === after);
    if (at < 0) fail(`No line with id "${after}" to insert after.`);
    lines = [...record.lines.slice(0, at + 1), ...built, ...record.lines.slice(at + 1)];
  } else lines = [...record.lines, ...built];
  return { record: { ...next, lines }, added };
}

function lineAt(record: TodoRecord, id: string): [number, Line] {
  const at = record.lines.findIndex((line) => line.id === id);
  const line = record.lines[at];
  if (line === undefined) return fail(`No line with id "${id}". Use op "get" to see the current ids.`);
  return [at, line];
}

export interface LineChanges {
  text?: unknown;
  body?: unknown;
  kind?: unknown;
  tier?: unknown;
  urgent?: unknown;
  important?: unknown;
  revisitOn?: unknown;
}

const has = (changes: LineChanges, key: keyof LineChanges) => Object.prototype.hasOwnProperty.call(changes, key);

function setFlag(line: Line, key: "urgent" | "important", value: unknown): Line {
  if (value === true) return { ...line, [key]: true };
  const copy = { ...line };
  delete copy[key];
  return copy;
}

export function updateLine(record: TodoRecord, id: string, changes: LineChanges, by: By, now: number): TodoRecord {
  const [at, before] = lineAt(record, id);
  const textual = has(changes, "text") || has(changes, "body") || has(changes, "kind");
  if (textual && by === "agent" && hasUsersWords(before))
    fail("This line has the user's words (they wrote or corrected it): its text and body cannot be changed. To add what you know, use op 'annotate'.");
  if (has(changes, "text") && (typeof changes.text !== "string" || changes.text.trim() === "")) fail("'text' must be a non-empty string.");
  if (has(changes, "body") && changes.body !== null && typeof changes.body !== "string") fail("'body' must be a string, or null to clear it.");
  let line: Line = { ...before };
  if (has(changes, "text")) line.text = (changes.text as string).trim();
  if (has(changes, "body")) {
    const body = typeof changes.body === "string" ? changes.body.trim() : "";
    if (body === "") delete line.body;
    else line.body = body;
  }
  if (by === "user" && before.author === "agent" && (line.text !== before.text || line.body !== before.body)) line.wordsByUser = true;
  if (has(changes, "tier")) line.tier = readTier(changes.tier);
  if (has(changes, "urgent")) line = setFlag(line, "urgent", changes.urgent);
  if (has(changes, "important")) line = setFlag(line, "important", changes.important);
  if (has(changes, "revisitOn")) {
    const revisitOn = readRevisit(changes.revisitOn);
    if (revisitOn === undefined) delete line.revisitOn;
    else line.revisitOn = revisitOn;
  }
  if (has(changes, "kind")) {
    if (changes.kind !== "item" && changes.kind !== "text") fail(`Invalid kind "${String(changes.kind)}".`);
    line.kind = changes.kind as LineKind;
    if (line.kind === "text") delete line.done;
  }
  line.updatedAt = now;
  const lines = record.lines.slice();
  lines[at] = line;
  return appendLog({ ...record, lines }, now, by, textual ? "edit" : "move", line);
}

export function toggleUrgentPatch(line: Line): LineChanges {
  if (inUrgentGroup(line)) return line.tier === "now" ? { tier: "today", urgent: false } : { urgent: false };
  if (line.tier === "later") return { tier: "today", urgent: true, revisitOn: null };
  return { urgent: true };
}

export function toggleImportantPatch(line: Line): LineChanges {
  if (line.important === true) return { important: false };
  if (line.tier === "later") return { tier: "today", important: true, revisitOn: null };
  return { important: true };
}

export function setDatePatch(line: Line, date: string | null, today: string): LineChanges {
  if (date === null) return { revisitOn: null };
  if (date <= today) return line.tier === "later" ? { revisitOn: null, tier: "today" } : { revisitOn: null };
  return { tier: "later", urgent: false, revisitOn: date };
}

export interface NoteInput {
  text?: unknown;
  kind?: unknown;
  source?: unknown;
}

export function annotateLine(record: TodoRecord, id: string, note: NoteInput, now: number, newId: () => string): TodoRecord {
  const [at, before] = lineAt(record, id);
  if (typeof note.text !== "string" || note.text.trim() === "") fail("'text' cannot be empty.");
  const kind = note.kind === undefined || note.kind === null ? "question" : note.kind;
  if (kind !== "question" && kind !== "verified") fail(`Invalid kind "${String(kind)}".`);
  const source = typeof note.source === "string" ? note.source.trim() : "";
  if (kind === "verified" && source === "") fail("A 'verified' note needs 'source' (where you checked it). If you did not check it, send it as a 'question'.");
  const entry: Note = { id: newId(), text: (note.text as string).trim(), kind: kind as Note["kind"], at: now };
  if (source !== "") entry.source = source;
  const line: Line = { ...before, notes: [...(before.notes ?? []), entry], updatedAt: now };
  const lines = record.lines.slice();
  lines[at] = line;
  return appendLog({ ...record, lines }, now, "agent", "annotate", line);
}

export function setLineDone(record: TodoRecord, id: string, done: boolean, by: By, now: number, evidence?: unknown): { record: TodoRecord; changed: boolean } {
  const [at, before] = lineAt(record, id);
  if (before.kind !== "item") fail("Only items (checkbox lines) can be done.");
  if ((before.done !== undefined) === done) return { record, changed: false };
  const proof = typeof evidence === "string" ? evidence.trim() : "";
  if (done && by === "agent" && before.author === "user" && proof === "")
    fail(
      `This line is the user's: to mark it done you must pass 'evidence' — how you verified it (e.g. "sent 09:02, seen in Gmail"). If you cannot verify it, ask the user instead.`,
    );
  const line: Line = { ...before, updatedAt: now };
  if (done) line.done = proof === "" ? { at: now, by } : { at: now, by, evidence: proof };
  else delete line.done;
  const lines = record.lines.slice();
  lines[at] = line;
  return { record: appendLog({ ...record, lines }, now, by, done ? "done" : "undone", line), changed: true };
}

// Removed lines older than the log's window, and beyond the bound, drop out.
export function pruneRemoved(removed: readonly Line[], now: number): Line[] {
  const kept = removed.filter((line) => line.updatedAt >= now - REMOVED_KEEP_MS);
  return kept.slice(Math.max(0, kept.length - REMOVED_MAX));
}

export function removeLine(record: TodoRecord, id: string, by: By, now: number): TodoRecord {
  const [, line] = lineAt(record, id);
  if (by === "agent" && (hasUsersWords(line) || line.seenByUser !== false))
    fail("The agent can only remove its own lines the user has not seen yet. Ask the user to remove it.");
  const reminders = record.reminders
    .map((reminder) => ({ ...reminder, lineIds: reminder.lineIds.filter((lineId) => lineId !== id) }))
    .filter((reminder) => reminder.lineIds.length > 0);
  const gone = { ...line, updatedAt: now };
  const next: TodoRecord = {
    ...record,
    lines: record.lines.filter((kept) => kept.id !== id),
    removed: pruneRemoved([...record.removed, gone], now),
    reminders,
  };
  return appendLog(next, now, by, "remove", line);
}

export function markLinesSeen(record: TodoRecord): TodoRecord {
  if (!record.lines.some((line) => line.seenByUser === false)) return record;
  return { ...record, lines: record.lines.map((line) => (line.seenByUser === false ? { ...line, seenByUser: true } : line)) };
}

export function addReminder(
  record: TodoRecord,
  atMs: number,
  lineIds: readonly string[],
  by: By,
  now: number,
  newId: () => string,
  label?: unknown,
): { record: TodoRecord; id: string } {
  if (lineIds.length === 0) fail("'lines' needs at least one line id.");
  for (const lineId of lineIds) {
    const [, line] = lineAt(record, lineId);
    if (!isOpen(line)) fail(`Line "${line.text}" is not an open item: a reminder on it would never ring.`);
  }
  if (!(atMs > now)) fail("That moment is already past.");
  const reminder: Reminder = { id: newId(), atMs, lineIds: [...new Set(lineIds)], by };
  if (typeof label === "string" && label.trim() !== "") reminder.label = label.trim();
  const first = record.lines.find((line) => line.id === lineIds[0]);
  return { record: appendLog({ ...record, reminders: [...record.reminders, reminder] }, now, by, "remind", first), id: reminder.id };
}

export function removeReminder(record: TodoRecord, reminderId: string, by: By, now: number): TodoRecord {
  if (!record.reminders.some((reminder) => reminder.id === reminderId)) fail(`No reminder with id "${reminderId}".`);
  return appendLog({ ...record, reminders: record.reminders.filter((reminder) => reminder.id !== reminderId) }, now, by, "unremind");
}

export function askQuestion(record: TodoRecord, text: unknown, now: number, newId: () => string, lineId?: unknown): { record: TodoRecord; id: string } {
  if (typeof text !== "string" || text.trim() === "") fail("'text' cannot be empty.");
  if (record.questions.filter((question) => question.answeredAt === undefined).length >= MAX_OPEN_QUESTIONS)
    fail("There are already 3 open questions for the user. Wait until they answer one.");
  const question: Question = { id: newId(), text: (text as string).trim(), at: now };
  let line: Line | undefined;
  if (lineId !== undefined && lineId !== null && lineId !== "") {
    line = lineAt(record, String(lineId))[1];
    question.lineId = line.id;
  }
  const next = appendLog({ ...record, questions: [...record.questions, question] }, now, "agent", "ask", line, {
    questionId: question.id,
    question: question.text,
  });
  return { record: next, id: question.id };
}

export function answerQuestion(record: TodoRecord, questionId: string, answer: string, now: number): TodoRecord {
  const at = record.questions.findIndex((question) => question.id === questionId);
  const asked = record.questions[at];
  if (asked === undefined || asked.answeredAt !== undefined) return record;
  const question = { ...asked, answer, answeredAt: now };
  const questions = record.questions.slice();
  questions[at] = question;
  const line = record.lines.find((kept) => kept.id === question.lineId);
  return appendLog({ ...record, questions }, now, "user", "answer", line, { questionId, question: question.text, answer });
}

export type Changes = { cursor: number; reset: true } | { cursor: number; changes: LogEntry[] };

export function changesSince(record: TodoRecord, cursor: number): Changes {
  if (cursor > record.seq || cursor < 0) return { cursor: record.seq, reset: true };
  const oldest = record.log[0]?.seq ?? record.seq + 1;
  if (cursor < record.seq && cursor + 1 < oldest) return { cursor: record.seq, reset: true };
  return { cursor: record.seq, changes: record.log.filter((entry) => entry.seq > cursor) };
}

export function daySummary(record: TodoRecord, day: string) {
  const sections = todoSections(record, day);
  const open = (lines: Line[], urgent: boolean) => lines.filter(isOpen).map((line) => ({ text: line.text, urgent, carriedSince: line.carriedSince ?? null }));
  return {
    day,
    done: record.lines
      .filter((line) => line.done !== undefined && dayOf(line.done.at) === day)
      .map((line) => ({ text: line.text, by: line.done!.by, at: line.done!.at, evidence: line.done!.evidence ?? null })),
    added: record.lines.filter((line) => dayOf(line.createdAt) === day).map((line) => ({ text: line.text, by: line.author })),
    open: [...open(sections.urgent, true), ...open(sections.important, false), ...open(sections.today, false)],
  };
}

export function setNudges(record: TodoRecord, on: boolean): TodoRecord {
  if (on) {
    if (record.nudgeOff === undefined) return record;
    const copy = { ...record };
    delete copy.nudgeOff;
    return copy;
  }
  return record.nudgeOff === true ? record : { ...record, nudgeOff: true };
}

// The open items of the urgent, important and today groups on `day`.
export function openForDay(record: TodoRecord, day: string): Line[] {
  const sections = todoSections(rollOver(record, day), day);
  return [...sections.urgent, ...sections.important, ...sections.today].filter(isOpen);
}
