import { createStore } from "../../store";
import { clock } from "../../lib/clock";
import { configOf, IDLE, migrate, type PomodoroConfig, type PomodoroState } from "./model";

export interface PomodoroData {
  version: number;
  config: PomodoroConfig;
  showInTray: boolean;
  [legacy: string]: unknown;
}

export const pomodoroData = createStore<PomodoroData>("pomodoro.data", {
  version: 2,
  config: { workMin: 25, shortMin: 5, longMin: 15, cycles: 4 },
  showInTray: false,
});

export const pomodoroView = createStore<PomodoroState>("pomodoro.view", IDLE);

export type Change = (state: PomodoroState, config: PomodoroConfig, now: number) => PomodoroState;

// The state as every reader sees it: migrated, with the configuration.
export function current(now = clock().now()): { state: PomodoroState; config: PomodoroConfig } {
  const data = pomodoroData.get();
  return { state: migrate(pomodoroView.get() as unknown as Record<string, unknown>, data, now), config: configOf(data.config) };
}

// Every change: both stores loaded, the view migrated, the change applied
// and the view written at version 1. Answers the state written.
export async function change(apply: Change): Promise<{ state: PomodoroState; config: PomodoroConfig }> {
  await Promise.all([pomodoroData.load(), pomodoroView.load()]);
  let written = IDLE;
  let config = configOf(pomodoroData.get().config);
  await pomodoroView.mutate((view) => {
    const now = clock().now();
    config = configOf(pomodoroData.get().config);
    written = { ...apply(migrate(view as unknown as Record<string, unknown>, pomodoroData.get(), now), config, now), version: 1 };
    return written;
  });
  return { state: written, config };
}
