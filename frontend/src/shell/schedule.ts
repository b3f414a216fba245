// The alarm schedule's health as the status bar shows it.

export interface ScheduleHealth {
  healthy: boolean;
  retry: () => void;
}

// FIXME: the alarm schedule hub reports here once the alarms front end
// exists; until then nothing is scheduled, so nothing is at risk.
export function useScheduleHealth(): ScheduleHealth {
  return { healthy: true, retry: () => undefined };
}
