import { useEffect, useState } from "react";
import { Check, Flag, Pause, Play, RotateCcw, X } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore } from "../../records";
import { usePanelVisible } from "../games/visible";
import {
  clockText,
  durationText,
  elapsed,
  lapSplits,
  lapStopwatch,
  MAX_RUNNING,
  parseDuration,
  pauseStopwatch,
  PRESETS,
  shownStatus,
  startStopwatch,
  stopwatchOf,
  stopwatchText,
  IDLE_STOPWATCH,
  type Stopwatch,
} from "./model";
import { useTimerRows } from "./use-timers";
import { TimerStartForm } from "./StartForm";
import { timerData } from "./store";
import "./timer.css";

const log = moduleLogger("timer");
const ERROR_KEYS = { empty: "timer.errEmpty", invalid: "timer.errInvalid", tooLong: "timer.errTooLong" } as const;

function changeStopwatch(apply: (watch: Stopwatch, now: number) => Stopwatch): void {
  void timerData
    .mutate((data) => ({ ...data, version: 1, stopwatch: apply(stopwatchOf(data.stopwatch), clock().now()) }))
    .catch((error: unknown) => log.warn(`no se pudo guardar el cronómetro: ${errorText(error)}`));
}

function StopwatchPanel() {
  const { t } = useI18n();
  const watch = stopwatchOf(timerData.use().stopwatch);
  const visible = usePanelVisible();
  const [, redraw] = useState(0);
  const running = watch.startedAt !== null;
  useEffect(() => {
    if (!running || !visible) return;
    const ticker = clock().setInterval(() => redraw((n) => n + 1), 100);
    return () => clock().clearInterval(ticker);
  }, [running, visible]);
  const splits = lapSplits(watch.laps);
  return (
    <section className="timer-stopwatch" aria-label={t("timer.stopwatch")}>
      <h3>{t("timer.stopwatch")}</h3>
      <div className="timer-stopwatch-clock" role="timer">
        {stopwatchText(elapsed(watch, clock().now()))}
      </div>
      <div className="timer-controls">
        <button type="button" onClick={() => changeStopwatch(running ? pauseStopwatch : startStopwatch)}>
          {running ? <Pause size={14} /> : <Play size={14} />}
          {t(running ? "timer.swPause" : "timer.swStart")}
        </button>
        <button type="button" disabled={!running} onClick={() => changeStopwatch(lapStopwatch)}>
          <Flag size={14} />
          {t("timer.swLap")}
        </button>
        <button
          type="button"
          disabled={running || (watch.accumulatedMs === 0 && watch.laps.length === 0)}
          onClick={() => changeStopwatch(() => IDLE_STOPWATCH)}
        >
          <RotateCcw size={14} />
          {t("timer.swReset")}
        </button>
      </div>
      {splits.length > 0 && (
        <ol className="timer-laps">
          {splits
            .map((split, index) => (
              <li key={index}>
                <span>{t("timer.lap", { n: index + 1 })}</span>
                <span>{stopwatchText(split)}</span>
              </li>
            ))
            .reverse()}
        </ol>
      )}
    </section>
  );
}

export default function TimerView() {
  const { t } = useI18n();
  const { controller, rows } = useTimerRows(true);
  const data = timerData.use();
  appConfigStore().use();
  const [duration, setDuration] = useState("");
  const [label, setLabel] = useState("");
  const [error, setError] = useState<string | null>(null);

  const now = clock().now();
  const running = rows.filter((row) => shownStatus(row, now) === "running").length;
  const full = running >= MAX_RUNNING;
  const recent = Array.isArray(data.recent) ? data.recent : [];

  const start = (ms: number, text: string) => {
    setError(null);
    controller.start(ms, text).catch((failure: unknown) => setError(t("timer.startFailed", { error: errorText(failure) })));
  };

  const submit = () => {
    const reading = parseDuration(duration);
    if ("error" in reading) {
      setError(t(ERROR_KEYS[reading.error]));
      return;
    }
    start(reading.ms, label);
    setDuration("");
    setLabel("");
  };

  const cancel = (id: number | null) => {
    controller.cancel(id).catch((failure: unknown) => setError(errorText(failure)));
  };

  return (
    <div className="timer">
      <TimerStartForm duration={duration} label={label} full={full} onDuration={setDuration} onLabel={setLabel} onSubmit={submit} />
      {error !== null && (
        <p className="timer-error" role="alert">
          {error}
        </p>
      )}
      {full && <p className="timer-full">{t("timer.full", { n: running })}</p>}
      <div className="timer-chips" aria-label={t("timer.presets")}>
        {PRESETS.map((preset) => (
          <button type="button" key={preset.ms} disabled={full} onClick={() => start(preset.ms, "")}>
            {preset.text}
          </button>
        ))}
      </div>
      {recent.length > 0 && (
        <div className="timer-chips timer-recent" aria-label={t("timer.recent")}>
          {recent.map((item) => (
            <button type="button" key={`${item.ms}:${item.label}`} disabled={full} onClick={() => start(item.ms, item.label)}>
              {item.label ? `${item.label} · ${durationText(item.ms)}` : durationText(item.ms)}
            </button>
          ))}
        </div>
      )}
      <ul className="timer-list">
        {rows.length === 0 && <li className="timer-empty">{t("timer.empty")}</li>}
        {rows.map((row) => {
          const status = shownStatus(row, now);
          if (status === "done") {
            return (
              <li key={row.id} className="timer-row timer-done" data-timer-status="done">
                <button type="button" className="timer-dismiss" onClick={() => cancel(row.id)}>
                  <Check size={14} />
                  {t("timer.dismiss", { label: row.label || t("timer.timeUp") })}
                </button>
              </li>
            );
          }
          const left = Math.max(0, row.endsAt - now);
          const share = row.durationMs > 0 ? Math.min(1, left / row.durationMs) : 0;
          return (
            <li key={row.id} className="timer-row" data-timer-status="running">
              <div className="timer-row-head">
                <span className="timer-row-label">{row.label || t("timer.untitled")}</span>
                <span className="timer-row-left" role="timer">
                  {clockText(left)}
                </span>
                <button type="button" className="timer-cancel" aria-label={t("timer.cancel")} title={t("timer.cancel")} onClick={() => cancel(row.id)}>
                  <X size={14} />
                </button>
              </div>
              <div className="timer-bar" aria-hidden="true">
                <span style={{ width: `${share * 100}%` }} />
              </div>
            </li>
          );
        })}
      </ul>
      {rows.length > 1 && (
        <button type="button" className="timer-clear" onClick={() => cancel(null)}>
          {t("timer.clearAll")}
        </button>
      )}
      <StopwatchPanel />
    </div>
  );
}
