import { alertDismiss } from "../../commands/alerts";
import { emit, listen, type UnlistenFn } from "../../host/events";
import { currentLabel } from "../../host/location";
import { currentTranslator } from "../../i18n";
import { now } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore, configMutedModules, configNotifications } from "../../records";
import { createStore, type StoreHandle } from "../../store";
import { CallWidgetError, callWidget, scopedRef } from "../agent";
import { LAYOUT_DEFAULTS, LAYOUT_STORE, type Layout } from "../layout";
import { setOwnerSchedule } from "../schedule";
import { applyAnswer, DEFAULT_CONFIG, DEFAULT_DATA, ringEntries, setTime, type Task, type TasksConfig, type TasksData } from "./model";

// The task list's stores and what runs beside its panel: the ring entries
// handed to the alarm schedule hub, the answers of a ringing task and the
// cancellation of what was booked for a finished task.

export const DATA_STORE = "tasks.data";
export const CONFIG_STORE = "tasks.config";
export const BOUNCED_EVENT = "tasks-cancel-bounced";
export const MAX_KEPT_REFS = 500;

const log = moduleLogger("tasks");

let data: StoreHandle<TasksData> | null = null;
let config: StoreHandle<TasksConfig> | null = null;
let layout: StoreHandle<Layout> | null = null;

export function tasksStore(): StoreHandle<TasksData> {
  data ??= createStore<TasksData>(DATA_STORE, DEFAULT_DATA);
  return data;
}

export function tasksConfigStore(): StoreHandle<TasksConfig> {
  config ??= createStore<TasksConfig>(CONFIG_STORE, DEFAULT_CONFIG);
  return config;
}

const isMainWindow = () => {
  const label = currentLabel();
  return label === "" || label === "main";
};

// References whose cancellation bounced, retried together (main window only).
export class KeptRefs {
  private readonly refs: string[] = [];

  add(ref: string): void {
    const at = this.refs.indexOf(ref);
    if (at >= 0) this.refs.splice(at, 1);
    this.refs.push(ref);
    while (this.refs.length > MAX_KEPT_REFS) this.refs.shift();
  }

  take(): string[] {
    return this.refs.splice(0, this.refs.length);
  }

  list(): readonly string[] {
    return this.refs;
  }
}

export const keptRefs = new KeptRefs();

const RETRIED_KINDS = new Set(["disabled", "unreachable", "handler-error"]);

export async function cancelByTask(ref: string): Promise<void> {
  try {
    await callWidget("alarms", "alarms_cancel_by_task", { taskId: ref });
  } catch (error) {
    const kind = error instanceof CallWidgetError ? error.kind : "handler-error";
    log.warn(`no se pudo cancelar lo que acompañaba a ${ref} (${kind}) — si había una alarma, va a sonar igual: ${errorText(error)}`);
    if (!RETRIED_KINDS.has(kind)) return;
    if (isMainWindow()) keptRefs.add(ref);
    else await emit(BOUNCED_EVENT, { ref }).catch((failure: unknown) => log.warn(`no se pudo pasarle ${ref} a main: ${errorText(failure)}`));
  }
}

export async function retryKept(): Promise<void> {
  const refs = keptRefs.take();
  await Promise.all(refs.map((ref) => cancelByTask(ref)));
}

// Takes the task's alert off the screen; a failure is only logged.
export function dismissTaskAlert(id: string, reason: string): Promise<void> {
  return alertDismiss(id, reason).catch((failure: unknown) => log.warn(`no se pudo descartar el aviso de la tarea ${id}: ${errorText(failure)}`));
}

// A finished task (done or deleted) takes its alert away and stops what was
// going to ring for it.
export async function finishTask(id: string): Promise<void> {
  await dismissTaskAlert(id, "done");
  await cancelByTask(scopedRef("tasks", id));
}

// Moves a task's time (null removes it) to what `next` makes of the task as it
// is then; undefined changes nothing. A moved time dismisses the task's alert.
export async function retimeTask(id: string, next: (task: Task) => number | null | undefined): Promise<void> {
  let moved = false;
  await tasksStore().mutate((data) => {
    const live = data.tasks.find((task) => task.id === id);
    const at = live === undefined ? undefined : next(live);
    if (live === undefined || at === undefined || (at ?? undefined) === live.at) return data;
    moved = true;
    return { ...data, tasks: setTime(data.tasks, id, at) };
  });
  if (moved) await dismissTaskAlert(id, "retimed");
}

export function notificationsAllowed(appConfig = appConfigStore().get()): boolean {
  return configNotifications(appConfig) && !configMutedModules(appConfig).includes("tasks");
}

export function pushRings(): Promise<void> {
  const title = currentTranslator().t("tasks.alertTitle");
  return setOwnerSchedule("tasks", ringEntries(tasksStore().get().tasks, now(), notificationsAllowed(), title));
}

interface AlertAction {
  source?: unknown;
  id?: unknown;
  action?: unknown;
  label?: unknown;
  round?: unknown;
}

export async function answerAlert(payload: AlertAction): Promise<void> {
  if (payload.source !== "tasks" || typeof payload.id !== "string" || typeof payload.action !== "string") return;
  const id = payload.id;
  const action = payload.action;
  let finish = false;
  await tasksStore().mutate((current) => {
    const outcome = applyAnswer(current.tasks, id, action, now());
    if (!outcome.applied) {
      log.info(`acción "${action}" sobre ${id} — no aplica, no hago nada`);
      return current;
    }
    finish = outcome.finish;
    log.info(`«${outcome.task.text}»: contestado con "${action}" (vuelta ${outcome.round})`);
    return { ...current, tasks: outcome.tasks };
  });
  if (finish) await finishTask(id);
}

// The init hook: started and stopped by the widget host.
export function startTasksService(): () => void {
  const store = tasksStore();
  const appConfig = appConfigStore();
  const acting = isMainWindow();
  const push = () => {
    if (acting) void pushRings();
  };
  const stops: (() => void)[] = [store.subscribe(push), appConfig.subscribe(push)];
  const unlistens: Promise<UnlistenFn>[] = [listen<AlertAction>("alert-action", (event) => void answerAlert(event.payload ?? {}))];
  if (acting) {
    layout ??= createStore<Layout>(LAYOUT_STORE, LAYOUT_DEFAULTS);
    stops.push(layout.subscribe(() => void retryKept()));
    unlistens.push(
      listen<{ ref?: unknown }>(BOUNCED_EVENT, (event) => {
        const ref = event.payload?.ref;
        if (typeof ref === "string") void cancelByTask(ref);
      }),
    );
  }
  void store.load().then(push);
  return () => {
    for (const stop of stops) stop();
    for (const unlisten of unlistens) void unlisten.then((fn) => fn()).catch(() => undefined);
    if (acting) void setOwnerSchedule("tasks", []);
  };
}
