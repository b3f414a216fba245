import type { AgentAction } from "../types";
import { clock } from "../../lib/clock";
import { pause, reset, skip, start, statusOf } from "./model";
import { change, current, pomodoroData, pomodoroView, type Change } from "./store";

// Each action loads both stores and answers the status after its change.

async function run(apply: Change | null) {
  if (apply === null) {
    await Promise.all([pomodoroData.load(), pomodoroView.load()]);
    const now = clock().now();
    const { state, config } = current(now);
    return statusOf(state, config, now);
  }
  const { state, config } = await change(apply);
  return statusOf(state, config, clock().now());
}

const noInput = { type: "object" as const, properties: {}, required: [] };

export const agentActions: AgentAction[] = [
  {
    name: "pomodoro_start",
    description:
      "Start (or resume) the Trovane Pomodoro timer. It picks up whatever time was left in the current phase — 'work', 'short' (short break) or 'long' (long break) — and advances phases on its own, notifying the user, even with the app hidden. Idempotent: calling it while already running just returns the state. Returns the running state.",
    inputSchema: noInput,
    handler: () => run(start),
  },
  {
    name: "pomodoro_status",
    description:
      "Report the Trovane Pomodoro state: running, phase ('work' | 'short' | 'long'), remainingMs plus a readable 'remaining', endsAt, completedWork in this cycle and sessionsToday.",
    inputSchema: noInput,
    handler: () => run(null),
  },
  {
    name: "pomodoro_pause",
    description:
      "Pause the Trovane Pomodoro, keeping the time left in the current phase (pomodoro_start resumes from there). Idempotent — no-op when it is not running.",
    inputSchema: noInput,
    handler: () => run(pause),
  },
  {
    name: "pomodoro_skip",
    description:
      "Skip to the next Pomodoro phase (work → break → work …) without waiting for the current one to end. A skipped work phase does NOT count as a completed session, nor toward the long break (it goes to a short break). Keeps running if it was running. Returns the new state.",
    inputSchema: noInput,
    handler: () => run(skip),
  },
  {
    name: "pomodoro_reset",
    description:
      "Stop the Trovane Pomodoro and reset it to a full 'work' phase, clearing the completed-work count of the current cycle. Today's finished-session tally is NOT cleared. Returns the reset state.",
    inputSchema: noInput,
    handler: () => run((state) => reset(state)),
  },
];
