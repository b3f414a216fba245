import { listen, type UnlistenFn } from "../../host/events";
import { currentLabel } from "../../host/location";
import { currentTranslator } from "../../i18n";
import { now } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore, configMutedModules, configNotifications } from "../../records";
import { setOwnerSchedule } from "../schedule";
import { addReminder, openForDay, setLineDone, type TodoRecord } from "./model";
import { parseNudgeId, snoozeOption, snoozeTime, todoAlarmEntries } from "./reminders";
import { todoStore, writeTodo } from "./store";

// What runs while the widget is enabled: the list's alarm entries, kept in
// step with the list and the settings, and the answers to its alerts.

const log = moduleLogger("todo");

export function notificationsAllowed(appConfig = appConfigStore().get()): boolean {
  return configNotifications(appConfig) && !configMutedModules(appConfig).includes("todo");
}

export function publishTodoAlarms(): Promise<void> {
  const { t } = currentTranslator();
  const texts = { alertTitle: t("todo.alertTitle"), nudgeTitle: t("todo.nudgeTitle") };
  return setOwnerSchedule("todo", todoAlarmEntries(todoStore().get(), now(), notificationsAllowed(), texts));
}

interface AlertAction {
  source?: unknown;
  id?: unknown;
  action?: unknown;
}

// The record after answering `action` on the alert `id`, or the same record
// when the answer does not apply.
export function applyAlertAction(record: TodoRecord, id: string, action: string, at: number, newId: () => string): TodoRecord {
  const option = snoozeOption(action);
  const nudge = parseNudgeId(id);
  if (nudge !== null) {
    const time = option === null ? null : snoozeTime(option, at);
    if (time === null) return record;
    const lines = openForDay(record, nudge.day).filter((line) => record.lines.some((kept) => kept.id === line.id && kept.done === undefined));
    if (lines.length === 0) return record;
    const reminder = { id: newId(), atMs: time, lineIds: lines.map((line) => line.id), by: "user" as const };
    return { ...record, reminders: [...record.reminders, reminder] };
  }
  const reminder = record.reminders.find((kept) => kept.id === id);
  if (reminder === undefined) return record;
  if (action === "done") {
    let next = record;
    for (const lineId of reminder.lineIds) {
      const line = next.lines.find((kept) => kept.id === lineId);
      if (line && line.kind === "item" && line.done === undefined) next = setLineDone(next, lineId, true, "user", at).record;
    }
    return { ...next, reminders: next.reminders.filter((kept) => kept.id !== id) };
  }
  const time = option === null ? null : snoozeTime(option, at);
  if (time === null) return record;
  return { ...record, reminders: record.reminders.map((kept) => (kept.id === id ? { ...kept, atMs: time } : kept)) };
}

export async function handleTodoAlertAction(payload: AlertAction): Promise<void> {
  if (payload.source !== "todo" || typeof payload.id !== "string" || typeof payload.action !== "string") return;
  const { id, action } = payload;
  let changed = false;
  await writeTodo((record, at) => {
    const next = applyAlertAction(record, id, action, at, () => crypto.randomUUID());
    changed = next !== record;
    return next;
  });
  if (changed) log.info(`recordatorio ${id}: contestado con "${action}"`);
  else log.info(`acción "${action}" sobre ${id} — no aplica, no hago nada`);
}

// Also used by the panel's "remind in 1 hour".
export const remindLines = (lineIds: string[], atMs: number) =>
  writeTodo((record, at) => addReminder(record, atMs, lineIds, "user", at, () => crypto.randomUUID()).record);

// Only the main window hands the entries over and answers the alerts, so an
// answer is applied once however many windows show the list.
const isMainWindow = () => currentLabel() === "" || currentLabel() === "main";

export function todoService(): () => void {
  if (!isMainWindow()) return () => undefined;
  const store = todoStore();
  const push = () => void publishTodoAlarms().catch((error: unknown) => log.warn(`no pude pasar los recordatorios: ${errorText(error)}`));
  const stops = [store.subscribe(push), appConfigStore().subscribe(push)];
  const unlisten: Promise<UnlistenFn> = listen<AlertAction>("alert-action", (event) => void handleTodoAlertAction(event.payload ?? {}));
  void store.load().then(push);
  return () => {
    for (const stop of stops) stop();
    void unlisten.then((fn) => fn()).catch(() => undefined);
    void setOwnerSchedule("todo", []);
  };
}
