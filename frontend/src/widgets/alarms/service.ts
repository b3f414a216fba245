import { previewAlarmSound } from "../../commands/alarms";
import { alertDismiss, alertPreview, dismissAlarm, type AlertItem } from "../../commands/alerts";
import { listen, type UnlistenFn } from "../../host/events";
import { currentTranslator } from "../../i18n";
import { now } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore, configMutedModules, configNotifications, notificationHistoryStore, type NoticeRecord } from "../../records";
import { createStore, type StoreHandle } from "../../store";
import { setOwnerSchedule } from "../schedule";
import {
  afterFiring,
  agendaEntries,
  DEFAULT_CONFIG,
  DEFAULT_DATA,
  entryActions,
  followUpCopy,
  followUpMinutes,
  levelFlags,
  migrateFiring,
  sameCopy,
  snoozeCopy,
  SNOOZE_OPTIONS,
  withRinging,
  type Alarm,
  type AlarmsConfig,
  type AlarmsData,
  type Answered,
  type Copy,
  type Level,
  type Ringing,
} from "./model";

// The alarms' stores and what runs with the front end, also while the panel
// is switched off: the agenda handed to the schedule hub, the firings and
// answers of the alerts, and the list of alarms whose alert waits.

export const DATA_STORE = "alarms.data";
export const CONFIG_STORE = "alarms.config";
export const OWNER = "alarms";
export const REPEAT_WINDOW_MS = 5_000;

const log = moduleLogger("alarms");

let data: StoreHandle<AlarmsData> | null = null;
let config: StoreHandle<AlarmsConfig> | null = null;

export function alarmsStore(): StoreHandle<AlarmsData> {
  data ??= createStore<AlarmsData>(DATA_STORE, DEFAULT_DATA, { scope: "global" });
  return data;
}

export function alarmsConfigStore(): StoreHandle<AlarmsConfig> {
  config ??= createStore<AlarmsConfig>(CONFIG_STORE, DEFAULT_CONFIG, { scope: "global" });
  return config;
}

export function notificationsAllowed(appConfig = appConfigStore().get()): boolean {
  return configNotifications(appConfig) && !configMutedModules(appConfig).includes(OWNER);
}

// ---- in memory: the ringing list and the task bindings

class RingingList {
  private list: Ringing[] = [];
  private readonly listeners = new Set<() => void>();

  get = (): Ringing[] => this.list;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  set(next: Ringing[]): void {
    this.list = next;
    for (const listener of [...this.listeners]) listener();
  }
}

export const ringing = new RingingList();
export const taskBindings = new Map<string, string>();
const lastFired = new Map<string, number>();

// ---- the agenda

function entryTexts() {
  const { t } = currentTranslator();
  return {
    followUpNote: (round: number) => (round <= 1 ? t("alarms.followUpNote") : t("alarms.followUpNoteRound", { n: round })),
    preNote: (minutes: number) => t("alarms.preNote", { n: minutes }),
  };
}

export async function pushAgenda(): Promise<void> {
  const moment = now();
  const plan = agendaEntries(alarmsStore().get().alarms, alarmsConfigStore().get(), notificationsAllowed(), moment, entryTexts());
  if (plan.expiredCopies.length > 0) {
    const named = plan.expiredCopies.map((alarm) => `«${alarm.label}» ${alarm.date} ${alarm.hour}:${String(alarm.minute).padStart(2, "0")}`);
    log.info(`saco ${plan.expiredCopies.length} copia(s) vencida(s) (seguimiento/snooze): ${named.join(", ")}`);
    const gone = new Set(plan.expiredCopies.map((alarm) => alarm.id));
    void alarmsStore().mutate((current) => ({ ...current, alarms: current.alarms.filter((alarm) => !gone.has(alarm.id)) }));
  }
  await setOwnerSchedule(OWNER, plan.entries);
}

// ---- events

export interface FiredPayload {
  id?: unknown;
  source?: unknown;
  label?: unknown;
  level?: unknown;
  rev?: unknown;
  waits?: unknown;
}

export async function onAlarmFired(payload: FiredPayload, at = now()): Promise<void> {
  const source = typeof payload.source === "string" ? payload.source : "";
  if ((source !== "" && source !== OWNER) || typeof payload.id !== "string") return;
  const id = payload.id;
  const previous = lastFired.get(id);
  lastFired.set(id, at);
  if (previous !== undefined && at - previous < REPEAT_WINDOW_MS) {
    log.info(`alarm-fired repetido para ${id} en menos de ${REPEAT_WINDOW_MS / 1000} s — lo ignoro`);
    return;
  }
  if (id.endsWith("#pre")) return;
  const rev = typeof payload.rev === "string" ? payload.rev : "";
  let removed = false;
  await alarmsStore().mutate((current) => {
    const alarm = current.alarms.find((item) => item.id === id);
    if (alarm?.taskId !== undefined) taskBindings.set(id, alarm.taskId);
    const outcome = afterFiring(current.alarms, id, rev);
    removed = outcome.removed;
    return removed ? { ...current, alarms: outcome.alarms } : current;
  });
  if (!removed) await pushAgenda();
  if (payload.waits === true) {
    const label = typeof payload.label === "string" ? payload.label : "";
    ringing.set(withRinging(ringing.get(), { id, label, loud: payload.level !== "soft" }));
  }
}

export function onAlarmStopped(id: unknown): void {
  if (typeof id !== "string") return;
  ringing.set(ringing.get().map((entry) => (entry.id === id ? { ...entry, loud: false } : entry)));
}

export function onAlertChanged(live: unknown): void {
  if (!Array.isArray(live)) return;
  const ids = new Set((live as Partial<AlertItem>[]).map((alert) => alert.id));
  const kept = ringing.get().filter((entry) => ids.has(entry.id));
  if (kept.length !== ringing.get().length) ringing.set(kept);
  for (const id of [...taskBindings.keys()]) if (!ids.has(id)) taskBindings.delete(id);
}

export interface ActionPayload {
  id?: unknown;
  source?: unknown;
  action?: unknown;
  label?: unknown;
  round?: unknown;
  level?: unknown;
  sound?: unknown;
}

export async function addCopy(copy: Copy, newId: () => string = () => crypto.randomUUID()): Promise<boolean> {
  if (!copy.ok) {
    log.error(copy.error);
    return false;
  }
  let added = false;
  await alarmsStore().mutate((current) => {
    if (sameCopy(current.alarms, copy.alarm)) return current;
    added = true;
    return { ...current, alarms: [...current.alarms, { id: newId(), ...copy.alarm }] };
  });
  if (!added) log.info(`«${copy.alarm.label}» ya tiene su copia de las ${copy.alarm.hour}:${copy.alarm.minute} — no la duplico`);
  return added;
}

export async function onAlertAction(payload: ActionPayload, at = now()): Promise<void> {
  if (payload.source !== OWNER || typeof payload.action !== "string") return;
  const action = payload.action;
  const answered: Answered = {
    label: typeof payload.label === "string" ? payload.label : "",
    sound: typeof payload.sound === "string" ? payload.sound : "",
    level: typeof payload.level === "string" ? payload.level : "",
    round: typeof payload.round === "number" ? payload.round : 0,
  };
  if (action === "done") {
    log.info(`«${answered.label}»: listo (vuelta ${answered.round})`);
  } else if (action === "snooze" || (SNOOZE_OPTIONS as readonly string[]).includes(action)) {
    await addCopy(snoozeCopy(action, answered, at));
  } else if (action === "onit" || action === "again") {
    await addCopy(followUpCopy(action, answered, followUpMinutes(alarmsConfigStore().get()), at));
  } else {
    log.info(`acción "${action}" sobre ${String(payload.id)} — no es de las alarmas, no hago nada`);
  }
}

// ---- the panel's operations

export async function dismissRinging(id: string): Promise<void> {
  try {
    await dismissAlarm(id);
  } catch (error) {
    log.warn(`dismiss_alarm(${id}) falló: ${errorText(error)} — el sonido puede seguir`);
  }
  ringing.set(ringing.get().filter((entry) => entry.id !== id));
}

export function playSound(sound: string): Promise<void> {
  return previewAlarmSound(sound).catch((error: unknown) => log.warn(`no se pudo probar el sonido ${sound}: ${errorText(error)}`));
}

export async function previewAlert(alarm: { label: string; sound: string; level: Level }, autoDismiss: boolean): Promise<void> {
  const { t } = currentTranslator();
  const body = alarm.label.trim() === "" ? t("alarms.ringingNoLabel") : alarm.label.trim();
  const flags = levelFlags(alarm.level);
  const { actions, menus } = entryActions(alarm.level, autoDismiss, false);
  void playSound(alarm.sound);
  await alertPreview({
    body,
    note: t("alert.preview"),
    sticky: alarm.level !== "soft" || !autoDismiss,
    blocking: flags.blocking,
    omega: flags.omega,
    actions,
    menus,
  });
}

export const alarmRecords = (records: readonly NoticeRecord[]): NoticeRecord[] =>
  records.filter((record) => record.source === OWNER && !(record.eid ?? "").endsWith("#pre"));

export const missedRecords = (records: readonly NoticeRecord[]): NoticeRecord[] =>
  alarmRecords(records).filter((record) => record.missed === true && !record.read);

export function clearHistory(): Promise<void> {
  return notificationHistoryStore().mutate((current) => ({ ...current, records: current.records.filter((record) => record.source !== OWNER) }));
}

export function acknowledgeMissed(): Promise<void> {
  return notificationHistoryStore().mutate((current) => ({
    ...current,
    records: current.records.map((record) => (record.source === OWNER && !record.read ? { ...record, read: true } : record)),
  }));
}

// Copies the older firing history into the notification history, once.
export async function migrateLegacyHistory(): Promise<void> {
  const [alarmsData, history] = await Promise.all([alarmsStore().load(), notificationHistoryStore().load()]);
  if (history.alarmsMigrated === true) return;
  const records = (Array.isArray(alarmsData.history) ? alarmsData.history : []).flatMap((firing) => {
    const record = migrateFiring(firing);
    return record === null ? [] : [record];
  });
  await notificationHistoryStore().mutate((current) => {
    const known = new Set(current.records.map((record) => record.key));
    return { ...current, alarmsMigrated: true, records: [...current.records, ...records.filter((record) => !known.has(record.key))] };
  });
  if (records.length > 0) log.info(`historial viejo de alarmas: ${records.length} disparo(s) copiados al historial de notificaciones`);
}

// ---- the init hook

export function startAlarmsService(): () => void {
  const store = alarmsStore();
  const settings = alarmsConfigStore();
  const push = () => void pushAgenda().catch((error: unknown) => log.warn(`no se pudo armar la agenda: ${errorText(error)}`));
  const stops = [store.subscribe(push), settings.subscribe(push), appConfigStore().subscribe(push)];
  const unlistens: Promise<UnlistenFn>[] = [
    listen<FiredPayload>("alarm-fired", (event) => void onAlarmFired(event.payload ?? {})),
    listen<unknown>("alarm-stopped", (event) => onAlarmStopped(event.payload)),
    listen<unknown>("alert-changed", (event) => onAlertChanged(event.payload)),
    listen<ActionPayload>("alert-action", (event) => void onAlertAction(event.payload ?? {})),
  ];
  void Promise.all([store.load(), settings.load()]).then(push, (error: unknown) => log.warn(`no se pudieron leer las alarmas: ${errorText(error)}`));
  return () => {
    for (const stop of stops) stop();
    for (const unlisten of unlistens) void unlisten.then((fn) => fn()).catch(() => undefined);
    void setOwnerSchedule(OWNER, []);
    ringing.set([]);
  };
}

// Alerts of alarms that belong to a task leave the screen with it.
export async function cancelByTask(taskId: string): Promise<Alarm[]> {
  const alarms = alarmsStore()
    .get()
    .alarms.filter((alarm) => alarm.taskId === taskId);
  const ids = new Set<string>();
  for (const [fired, bound] of taskBindings) if (bound === taskId) ids.add(fired);
  for (const alarm of alarms) {
    ids.add(alarm.id);
    ids.add(`${alarm.id}#pre`);
  }
  await Promise.all(
    [...ids].map((id) => alertDismiss(id, "done").catch((error: unknown) => log.warn(`no se pudo descartar el aviso ${id}: ${errorText(error)}`))),
  );
  const gone = new Set(alarms.map((alarm) => alarm.id));
  if (gone.size > 0) await alarmsStore().mutate((current) => ({ ...current, alarms: current.alarms.filter((alarm) => !gone.has(alarm.id)) }));
  return alarms;
}
