import { createStore } from "../../store";
import { IDLE_STOPWATCH, type RecentTimer, type Stopwatch } from "./model";

export interface TimerData {
  version: number;
  stopwatch: Stopwatch;
  recent: RecentTimer[];
  [legacy: string]: unknown;
}

export const timerData = createStore<TimerData>("timer.data", { version: 1, stopwatch: IDLE_STOPWATCH, recent: [] });
