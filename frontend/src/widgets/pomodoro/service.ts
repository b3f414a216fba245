import { listen } from "../../host";
import { currentTranslator } from "../../i18n";
import { clock, type TimerHandle } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { safeUnlisten } from "../../log/safe-unlisten";
import { appConfigStore, configMutedModules, configNotifications } from "../../records";
import { finish, nextPhase, type PomodoroConfig, type PomodoroState } from "./model";
import { notificationSchedule, scheduledId, type ScheduledNotification } from "./notify";
import { change, current, pomodoroData, pomodoroView } from "./store";

const log = moduleLogger("pomodoro");
const OWNER = "pomodoro";
export const TICK_MS = 1000;

export function notificationsAllowed(): boolean {
  const config = appConfigStore().get();
  return configNotifications(config) && !configMutedModules(config).includes(OWNER);
}

// The one notification for the end of the running phase, or none.
export function phaseNotifications(
  state: PomodoroState,
  config: PomodoroConfig,
  now: number,
  allowed: boolean,
  t: (key: string) => string,
): ScheduledNotification[] {
  if (!state.running || state.endsAt <= now || !allowed) return [];
  const body = nextPhase(state, config).phase === "work" ? t("pomodoro.notifyWork") : t("pomodoro.notifyBreak");
  return [{ id: "phase", atMs: state.endsAt, title: t("pomodoro.name"), body }];
}

// The widget's service while the popover runs it: advances a phase that
// ended (once per end), keeps the interval while running and the phase-end
// notification in step.
export function startPomodoro(): () => void {
  let interval: TimerHandle | null = null;
  let advanced = 0;
  let pushed = "";
  let stopped = false;
  const unlisteners: (() => void)[] = [];

  const tick = () => {
    const now = clock().now();
    const { state } = current(now);
    if (!state.running || state.endsAt <= 0 || now < state.endsAt || state.endsAt === advanced) return;
    advanced = state.endsAt;
    void change(finish).catch((error: unknown) => log.warn(`no se pudo pasar de fase: ${errorText(error)}`));
  };

  const schedule = () => {
    const now = clock().now();
    const { state, config } = current(now);
    const items = stopped ? [] : phaseNotifications(state, config, now, notificationsAllowed(), (key) => currentTranslator().t(key));
    const key = JSON.stringify(items);
    if (key === pushed) return;
    pushed = key;
    notificationSchedule()
      .setScheduledNotifications(OWNER, items)
      .catch((error: unknown) => log.warn(`no se pudo programar el aviso: ${errorText(error)}`));
  };

  const upkeep = () => {
    if (stopped) return;
    const { state } = current();
    if (state.running && interval === null) interval = clock().setInterval(tick, TICK_MS);
    if (!state.running && interval !== null) {
      clock().clearInterval(interval);
      interval = null;
    }
    schedule();
  };

  const fired = listen<unknown>("notification-fired", (event) => {
    const payload = event.payload as { id?: unknown } | null;
    if (payload?.id === scheduledId(OWNER, "phase")) tick();
  });
  fired.catch((error: unknown) => log.warn(`no se pudo escuchar notification-fired: ${errorText(error)}`));

  void Promise.all([pomodoroData.load(), pomodoroView.load()]).then(
    () => {
      if (stopped) return;
      tick();
      upkeep();
      unlisteners.push(
        pomodoroData.subscribe(upkeep),
        pomodoroView.subscribe(upkeep),
        appConfigStore().subscribe(() => ((pushed = ""), schedule())),
      );
    },
    (error: unknown) => log.warn(`no se pudo cargar el pomodoro: ${errorText(error)}`),
  );

  return () => {
    stopped = true;
    safeUnlisten(fired);
    if (interval !== null) clock().clearInterval(interval);
    interval = null;
    for (const unlisten of unlisteners.splice(0)) unlisten();
    pushed = "";
    schedule();
  };
}
