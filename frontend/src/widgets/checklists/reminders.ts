import { errorText } from "../../log";
import { CallWidgetError, isRecord, type CallWidgetErrorKind } from "../agent";
import { clockOf, reminderLabel, setRuns, type Book, type Checklist, type Line, type PlanRow, type Run } from "./model";

// Turning timed items into one-shot reminders of the alarms widget and
// taking them back. A line's `run` is written only for an alarm that
// answered an id, and removed only for an alarm that is gone.

export interface AlarmCalls {
  call(action: "alarms_add" | "alarms_remove" | "alarms_list", input: Record<string, unknown>): Promise<unknown>;
}

export interface BookWriter {
  mutate(change: (book: Book) => Book): Promise<void>;
}

export interface ApplyOutcome {
  lineId: string;
  label: string;
  time: string;
  tomorrow: boolean;
  ok: boolean;
  alarmId: string | null;
  firesAt: number | null;
  error: string | null;
  kind: CallWidgetErrorKind | "remove-failed" | null;
}

export interface RemoveOutcome {
  lineId: string;
  label: string;
  removed: boolean;
  alreadyRang: boolean;
  error: string | null;
}

const kindOf = (error: unknown): CallWidgetErrorKind => (error instanceof CallWidgetError ? error.kind : "handler-error");

function alarmIds(answer: unknown): string[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.alarms) ? answer.alarms : [];
  return list.filter(isRecord).map((alarm) => String(alarm.id));
}

async function removeOne(alarms: AlarmCalls, line: Line & { run: Run }): Promise<RemoveOutcome> {
  const outcome = { lineId: line.id, label: line.link ? reminderLabel(line.text, line.link) : line.text };
  try {
    await alarms.call("alarms_remove", { alarm: line.run.alarmId });
    return { ...outcome, removed: true, alreadyRang: false, error: null };
  } catch (error) {
    if (kindOf(error) === "handler-error") {
      // A one-shot alarm disappears once it rang.
      try {
        const still = alarmIds(await alarms.call("alarms_list", {}));
        if (!still.includes(line.run.alarmId)) return { ...outcome, removed: false, alreadyRang: true, error: null };
      } catch {
        // keep the first error
      }
    }
    return { ...outcome, removed: false, alreadyRang: false, error: errorText(error) };
  }
}

const withRun = (line: Line): line is Line & { run: Run } => line.run !== undefined;

// Takes back the reminders of the given lines (all of the list's by default)
// and clears `run` on those that are gone, in one write.
export async function removeReminders(
  list: Checklist,
  alarms: AlarmCalls,
  store: BookWriter,
  now: () => number,
  lineIds?: ReadonlySet<string>,
): Promise<RemoveOutcome[]> {
  const lines = list.lines.filter(withRun).filter((line) => lineIds === undefined || lineIds.has(line.id));
  const outcomes: RemoveOutcome[] = [];
  for (const line of lines) outcomes.push(await removeOne(alarms, line));
  const gone = new Set(outcomes.filter((outcome) => outcome.removed || outcome.alreadyRang).map((outcome) => outcome.lineId));
  if (gone.size > 0) await store.mutate((book) => setRuns(book, list.id, new Map(), gone, now()));
  return outcomes;
}

export async function applyReminders(
  list: Checklist,
  rows: readonly PlanRow[],
  alarms: AlarmCalls,
  store: BookWriter,
  now: () => number,
): Promise<{ outcomes: ApplyOutcome[]; replaced: number }> {
  const rowIds = new Set(rows.map((row) => row.lineId));
  const previous = list.lines.filter(withRun).filter((line) => rowIds.has(line.id));
  const removed = new Map<string, RemoveOutcome>();
  for (const line of previous) removed.set(line.id, await removeOne(alarms, line));
  const gone = new Set([...removed.values()].filter((outcome) => outcome.removed || outcome.alreadyRang).map((outcome) => outcome.lineId));
  const runs = new Map<string, Run>();
  const outcomes: ApplyOutcome[] = [];
  for (const row of rows) {
    const base = { lineId: row.lineId, label: row.label, time: clockOf(row.link), tomorrow: row.tomorrow };
    const old = removed.get(row.lineId);
    if (old && !old.removed && !old.alreadyRang) {
      outcomes.push({
        ...base,
        ok: false,
        alarmId: null,
        firesAt: null,
        error: old.error ?? "no se pudo sacar el Recordatorio anterior",
        kind: "remove-failed",
      });
      continue;
    }
    try {
      const answer = await alarms.call("alarms_add", { time: clockOf(row.link), label: row.label, level: "soft", recurrence: "once" });
      const id = isRecord(answer) && typeof answer.id === "string" ? answer.id : null;
      if (id === null) {
        outcomes.push({ ...base, ok: false, alarmId: null, firesAt: null, error: "sin id", kind: "handler-error" });
        continue;
      }
      const firesAt = isRecord(answer) && typeof answer.nextFireAt === "number" ? answer.nextFireAt : row.firesAt;
      runs.set(row.lineId, { alarmId: id, appliedAt: now(), firesAt });
      outcomes.push({ ...base, ok: true, alarmId: id, firesAt, error: null, kind: null });
    } catch (error) {
      outcomes.push({ ...base, ok: false, alarmId: null, firesAt: null, error: errorText(error), kind: kindOf(error) });
    }
  }
  const cleared = new Set([...gone].filter((id) => !runs.has(id)));
  await store.mutate((book) => setRuns(book, list.id, runs, cleared, now()));
  return { outcomes, replaced: gone.size };
}
