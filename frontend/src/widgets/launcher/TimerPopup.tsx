import { Check, X } from "../../ui/lucide";
import { useState } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText } from "../../log";
import { Modal } from "../../ui/modal";
import { clockText, MAX_RUNNING, parseDuration, shownStatus } from "../timer/model";
import { useTimerRows } from "../timer/use-timers";
import { TimerStartForm } from "../timer/StartForm";

const ERROR_KEYS = { empty: "timer.errEmpty", invalid: "timer.errInvalid", tooLong: "timer.errTooLong" } as const;

// The quick timers around the launcher's tile: the rung ones, the running
// ones and the start form; a start closes the popup.
export function TimerPopup({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const { controller, rows } = useTimerRows(true);
  const [duration, setDuration] = useState("");
  const [label, setLabel] = useState("");
  const [error, setError] = useState<string | null>(null);
  const now = clock().now();
  const rung = rows.filter((row) => shownStatus(row, now) === "done");
  const running = rows.filter((row) => shownStatus(row, now) === "running");
  const full = running.length >= MAX_RUNNING;

  const submit = () => {
    const reading = parseDuration(duration);
    if ("error" in reading) return setError(t(ERROR_KEYS[reading.error]));
    setError(null);
    controller.start(reading.ms, label).then(onClose, (failure: unknown) => setError(t("timer.startFailed", { error: errorText(failure) })));
  };
  const cancel = (id: number) => void controller.cancel(id).catch((failure: unknown) => setError(errorText(failure)));

  return (
    <Modal title={t("timer.name")} onClose={onClose} closeOnEscape cardClassName="launcher-popup" sectionClassName="launcher-popup-body">
      {rung.length > 0 && (
        <ul className="timer-list" data-launcher-timers="done">
          {rung.map((row) => (
            <li key={row.id} className="timer-row timer-done">
              <button type="button" className="timer-dismiss" onClick={() => cancel(row.id)}>
                <Check size={14} />
                {t("timer.dismiss", { label: row.label || t("timer.timeUp") })}
              </button>
            </li>
          ))}
        </ul>
      )}
      {running.length > 0 && (
        <ul className="timer-list" data-launcher-timers="running">
          {running.map((row) => (
            <li key={row.id} className="timer-row">
              <span className="timer-row-left" role="timer">
                {clockText(Math.max(0, row.endsAt - now))}
              </span>
              <span className="timer-row-label">{row.label || t("timer.untitled")}</span>
              <button type="button" className="timer-cancel" aria-label={t("timer.cancel")} title={t("timer.cancel")} onClick={() => cancel(row.id)}>
                <X size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <TimerStartForm autoFocus duration={duration} label={label} full={full} onDuration={setDuration} onLabel={setLabel} onSubmit={submit} />
      {full && <p className="timer-full">{t("timer.full", { n: running.length })}</p>}
      {error !== null && (
        <p className="timer-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
