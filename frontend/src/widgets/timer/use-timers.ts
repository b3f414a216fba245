// The timers as a view reads them: the rows, read from the service once the
// view mounts, and their summary redrawn each second while one runs.
import { useEffect, useState, useSyncExternalStore } from "react";
import { clock } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { summary } from "./model";
import { timers } from "./service";

const log = moduleLogger("timer");

// `logFailure`: a failed first read is logged (the views that show the
// timers); otherwise it is let go (a chip, a tile).
export function useTimerRows(logFailure: boolean) {
  const controller = timers();
  const { rows } = useSyncExternalStore(controller.subscribe, controller.snapshot);
  useEffect(() => {
    void controller.ensure().catch((failure: unknown) => {
      if (logFailure) log.warn(`no se pudo leer los temporizadores: ${errorText(failure)}`);
    });
  }, [controller, logFailure]);
  return { controller, rows };
}

// The summary of the timers; it redraws every second while one runs or while
// `alsoTick` asks for it.
export function useTimerSummary(alsoTick = false) {
  const { rows } = useTimerRows(false);
  const [, redraw] = useState(0);
  const shown = summary(rows, clock().now());
  const ticking = shown.kind === "running" || alsoTick;
  useEffect(() => {
    if (!ticking) return;
    const ticker = clock().setInterval(() => redraw((n) => n + 1), 1000);
    return () => clock().clearInterval(ticker);
  }, [ticking]);
  return shown;
}
