import { useSyncExternalStore } from "react";
import { firstFramePainted } from "../lib/first-frame";
import { describeError, moduleLogger } from "../log";
import { lazyService } from "../widgets/lazy-service";
import type { ScheduleHealth as Health } from "../widgets/schedule";

// The alarm schedule's health as the status bar shows it. The schedule's
// code arrives after the window's first frame; until then it has not failed.

export interface ScheduleHealth {
  healthy: boolean;
  retry: () => void;
}

type Schedule = typeof import("../widgets/schedule");

const log = moduleLogger("schedule");

const HEALTHY: Health = { ok: true };
let schedule: Schedule | null = null;
let loading: Promise<Schedule> | null = null;

function loadSchedule(): Promise<Schedule> {
  loading ??= firstFramePainted()
    .then(() => import("../widgets/schedule"))
    .then((unit) => (schedule = unit));
  return loading;
}

function subscribe(listener: () => void): () => void {
  return lazyService(
    () =>
      loadSchedule().then((unit) => () => {
        const stop = unit.onScheduleHealth(listener);
        listener();
        return stop;
      }),
    (error) => log.warn(`schedule: ${describeError(error)}`),
  )();
}

const health = (): Health => schedule?.scheduleHealth() ?? HEALTHY;
const retry = () => void loadSchedule().then((unit) => unit.retrySchedule());

export function useScheduleHealth(): ScheduleHealth {
  const current = useSyncExternalStore(subscribe, health);
  return { healthy: current.ok, retry };
}
