import { useEffect, useState } from "react";
import { Pause, Play, RotateCcw, SkipForward } from "../../ui/lucide";
import { isPermissionGranted, requestPermission } from "../../host";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore } from "../../records";
import { usePanelVisible } from "../games/visible";
import { clockText, LIMITS, migrate, configOf, pause, pips, remaining, reset, settingValue, skip, start, todayCount, type PomodoroConfig } from "./model";
import { change, pomodoroData, pomodoroView, type Change } from "./store";
import "./pomodoro.css";

const log = moduleLogger("pomodoro");
const REDRAW_MS = 250;
const SETTINGS: [keyof PomodoroConfig, string][] = [
  ["workMin", "pomodoro.work"],
  ["shortMin", "pomodoro.short"],
  ["longMin", "pomodoro.long"],
  ["cycles", "pomodoro.cycles"],
];

function run(apply: Change): void {
  void change(apply).catch((error: unknown) => log.warn(`no se pudo guardar el pomodoro: ${errorText(error)}`));
}

async function askPermission(): Promise<void> {
  try {
    if (!(await isPermissionGranted())) await requestPermission();
  } catch {
    // The timer runs without the permission.
  }
}

export default function PomodoroView() {
  const { t, tn } = useI18n();
  const data = pomodoroData.use();
  const view = pomodoroView.use();
  appConfigStore().use();
  const visible = usePanelVisible();
  // The interval only redraws; the time shown is always read anew.
  const [, redraw] = useState(0);
  const now = clock().now();
  const config = configOf(data.config);
  const state = migrate(view as unknown as Record<string, unknown>, data, now);

  useEffect(() => {
    if (!state.running || !visible) return;
    const timer = clock().setInterval(() => redraw((n) => n + 1), REDRAW_MS);
    return () => clock().clearInterval(timer);
  }, [state.running, visible, state.endsAt]);

  const { count, filled } = pips(state, config);
  const today = todayCount(state, now);

  const toggle = () => {
    if (state.running) return run(pause);
    void askPermission().then(() => run(start));
  };

  const setSetting = (key: keyof PomodoroConfig, text: string) => {
    const value = settingValue(key, text);
    void pomodoroData
      .mutate((current) => ({ ...current, config: { ...configOf(current.config), [key]: value } }))
      .then(() => run((latest) => (!latest.running && latest.remainingMs > 0 ? { ...latest, remainingMs: 0 } : latest)));
  };

  return (
    <div className={`pomodoro pomodoro-${state.phase}`}>
      <div className="pomodoro-phase">{t(`pomodoro.${state.phase}`)}</div>
      <div className="pomodoro-clock" role="timer" aria-live="off">
        {clockText(remaining(state, config, now))}
      </div>
      <div className="pomodoro-pips" aria-hidden="true">
        {Array.from({ length: count }, (_, index) => (
          <span key={index} className={index < filled ? "pomodoro-pip filled" : "pomodoro-pip"} />
        ))}
      </div>
      {state.running && state.phase !== "work" && <p className="pomodoro-hint">{t("pomodoro.restHint")}</p>}
      <div className="pomodoro-controls">
        <button type="button" className="pomodoro-main" onClick={toggle}>
          {state.running ? <Pause size={14} /> : <Play size={14} />}
          {t(state.running ? "pomodoro.pause" : "pomodoro.start")}
        </button>
        <button type="button" onClick={() => run(skip)}>
          <SkipForward size={14} />
          {t("pomodoro.skip")}
        </button>
        <button type="button" onClick={() => run((latest) => reset(latest))}>
          <RotateCcw size={14} />
          {t("pomodoro.reset")}
        </button>
      </div>
      <div className="pomodoro-today" title={t("pomodoro.today")}>
        <span aria-hidden="true">{"🍅".repeat(Math.min(today, 8))}</span> {tn("pomodoro.todayCount", today, { n: today })}
      </div>
      <details className="pomodoro-settings">
        <summary>{t("pomodoro.settings")}</summary>
        {SETTINGS.map(([key, label]) => (
          <label key={key}>
            <span>{t(label)}</span>
            <input type="number" min={1} max={LIMITS[key]} value={config[key]} onChange={(event) => setSetting(key, event.target.value)} />
          </label>
        ))}
      </details>
    </div>
  );
}
