import { invoke } from "../host/invoke";
import { listen, type UnlistenFn } from "../host";

// The back end's countdown timers. Every wrapper passes the back end's error text on unchanged.

export type TimerStatus = "running" | "done";

export interface TimerEntry {
  id: number;
  status: TimerStatus;
  label: string;
  endsAt: number;
  durationMs: number;
}

// The whole list with its revision, as timer_state answers and "timer-changed" carries it.
export interface TimerList {
  timers: TimerEntry[];
  rev: number;
}

export interface TimerStart {
  ms: number;
  label: string;
  notify: boolean;
  // Why no notification is shown when notify is false: "denied" or "muted".
  muteReason: string | null;
}

// Answers the new timer's id.
export function startTimer(start: TimerStart): Promise<number> {
  return invoke<number>("start_timer", { ms: start.ms, label: start.label, notify: start.notify, muteReason: start.muteReason });
}

// One timer, or every timer with null.
export function cancelTimer(id: number | null): Promise<void> {
  return invoke<null>("cancel_timer", { id }).then(() => undefined);
}

export function timerState(): Promise<TimerList> {
  return invoke<TimerList>("timer_state");
}

export function onTimerChanged(handler: (list: TimerList) => void): Promise<UnlistenFn> {
  return listen<TimerList>("timer-changed", (event) => handler(event.payload));
}
