import type { AgentAction } from "../types";
import { optionalBool } from "../agent";
import { agentDuration } from "./model";
import { timers } from "./service";

function status() {
  return timers()
    .list()
    .filter((row) => row.id > 0)
    .map(({ id, status, label, remainingMs, durationMs, endsAt }) => ({ id, status, label, remainingMs, durationMs, endsAt }));
}

async function current() {
  await timers().ensure();
  await timers().refresh(false);
  return status();
}

function optionalId(value: unknown): number | null {
  if (value === undefined || value === null) return null;
  const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  if (typeof number !== "number" || !Number.isInteger(number)) throw new Error(`'id' must be an integer timer id, got ${JSON.stringify(value)}.`);
  return number;
}

export const agentActions: AgentAction[] = [
  {
    name: "timer_start",
    description:
      "Start a Trovane countdown timer that runs in the background (also with the app hidden) and notifies and chimes when it reaches zero. Give 'minutes' and/or 'seconds' (non-negative numbers; the total must be above 0 and at most 24 hours), an optional 'label', and 'replace' true to cancel every other timer first. At most 10 timers run at once. Returns {id, timer, timers}.",
    inputSchema: {
      type: "object",
      properties: {
        minutes: { type: "number", minimum: 0 },
        seconds: { type: "number", minimum: 0 },
        label: { type: "string" },
        replace: { type: "boolean" },
      },
      required: [],
    },
    handler: async (input) => {
      const ms = agentDuration(input.minutes, input.seconds);
      const label = input.label === undefined || input.label === null ? "" : String(input.label);
      const replace = optionalBool(input.replace, "replace") ?? false;
      await timers().ensure();
      if (replace) await timers().cancel(null);
      const id = await timers().start(ms, label);
      const list = status();
      return { id, timer: list.find((timer) => timer.id === id) ?? null, timers: list };
    },
  },
  {
    name: "timer_status",
    description:
      "List the Trovane countdown timers in creation order: each {id, status ('running' | 'done'), label, remainingMs, durationMs, endsAt (Unix ms)}. A 'done' timer has reached zero and waits to be dismissed.",
    inputSchema: { type: "object", properties: {}, required: [] },
    handler: async () => ({ timers: await current() }),
  },
  {
    name: "timer_cancel",
    description:
      "Cancel one Trovane countdown timer by its integer 'id' (from timer_status), or every timer when no id is given. An id that matches no timer changes nothing. Returns the remaining {timers}.",
    inputSchema: { type: "object", properties: { id: { type: "integer" } }, required: [] },
    handler: async (input) => {
      const id = optionalId(input.id);
      await current();
      if (
        id === null ||
        timers()
          .list()
          .some((row) => row.id === id)
      )
        await timers().cancel(id);
      return { timers: status() };
    },
  },
];
