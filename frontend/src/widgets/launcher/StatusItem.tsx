import { Coffee, Timer } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { clockText } from "../timer/model";
import { useTimerSummary } from "../timer/use-timers";
import { useKeepAwake } from "./keepawake";
import { remainingText } from "./model";
import { dismissRungTimers } from "./timers";

// The launcher's part of the status bar: the keep-awake hold, then the quick timers.
export default function LauncherStatus() {
  const { t } = useI18n();
  const awake = useKeepAwake();
  const shown = useTimerSummary();
  const now = clock().now();
  return (
    <>
      {awake.active && (
        <span
          className="chip chip-on"
          data-keepawake={awake.suspended ? "paused" : "on"}
          title={awake.suspended ? t("launcher.awake.pausedHint") : t("launcher.awake.title")}
        >
          <Coffee size={12} aria-hidden="true" />
          {awake.suspended
            ? t("launcher.awake.paused")
            : awake.unavailable
              ? t("keepAwake.unavailable")
              : awake.until === null
                ? t("launcher.active")
                : remainingText(awake.until - clock().now())}
        </span>
      )}
      {shown.kind === "running" && (
        <span className="timer-summary" title={t("timer.name")} data-timer-summary="running">
          <Timer size={12} aria-hidden="true" /> {clockText(shown.row.endsAt - now)}
          {shown.row.label && ` · ${shown.row.label}`}
          {shown.count > 1 && ` ${t("timer.more", { n: shown.count - 1 })}`}
        </span>
      )}
      {shown.kind === "done" && (
        <button type="button" className="chip chip-warn" data-timer-summary="done" onClick={() => void dismissRungTimers()}>
          {t("launcher.doneExclaim", { label: shown.row.label || t("launcher.timeLabel") })}
        </button>
      )}
    </>
  );
}
