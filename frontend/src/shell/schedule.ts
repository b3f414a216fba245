import { useSyncExternalStore } from "react";
import { onScheduleHealth, retrySchedule, scheduleHealth } from "../widgets/schedule";

// The alarm schedule's health as the status bar shows it.

export interface ScheduleHealth {
  healthy: boolean;
  retry: () => void;
}

const retry = () => void retrySchedule();

export function useScheduleHealth(): ScheduleHealth {
  const health = useSyncExternalStore(onScheduleHealth, scheduleHealth);
  return { healthy: health.ok, retry };
}
