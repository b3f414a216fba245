import { useEffect, useSyncExternalStore } from "react";
import { Timer } from "lucide-react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { clockText, summary } from "./model";
import { timers } from "./service";

// The compact word on the timers: the finished one, else the next to end, and how many there are.
export default function TimerSummary() {
  const { t } = useI18n();
  const controller = timers();
  const { rows } = useSyncExternalStore(controller.subscribe, controller.snapshot);
  useEffect(() => {
    void controller.ensure().catch(() => undefined);
  }, [controller]);
  const now = clock().now();
  const shown = summary(rows, now);
  if (shown.kind === "idle") return null;
  const text = shown.kind === "done" ? shown.row.label || t("timer.timeUp") : clockText(shown.row.endsAt - now);
  return (
    <span className="timer-summary" title={t("timer.name")} data-timer-summary={shown.kind}>
      <Timer size={12} /> {text}
      {shown.count > 1 && ` · ${shown.count}`}
    </span>
  );
}
