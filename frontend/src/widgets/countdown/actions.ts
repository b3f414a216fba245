import { FLOAT_CORNERS, openFloat, type FloatCorner, type FloatRecord } from "../../commands/widgets";
import { clock } from "../../lib/clock";
import { optionalBool } from "../agent";
import type { AgentAction } from "../types";
import { FLOAT_SIZES, FLOAT_VIEWS, floatPayload, type FloatView } from "./model";

// The target as the assistant gives it: minutes from now, or an instant (Unix
// ms or an ISO 8601 text). It must lie in the future.
function agentTarget(input: Record<string, unknown>, now: number): number {
  const { minutes, at } = input;
  if ((minutes === undefined || minutes === null) === (at === undefined || at === null)) throw new Error("Give exactly one of 'minutes' or 'at'.");
  let target: number;
  if (minutes !== undefined && minutes !== null) {
    const count = typeof minutes === "string" && minutes.trim() !== "" ? Number(minutes) : minutes;
    if (typeof count !== "number" || !Number.isFinite(count)) throw new Error(`'minutes' must be a number, got ${JSON.stringify(minutes)}.`);
    target = now + Math.round(count * 60_000);
  } else {
    target = typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : NaN;
    if (!Number.isFinite(target)) throw new Error(`'at' must be Unix milliseconds or an ISO 8601 date-time, got ${JSON.stringify(at)}.`);
  }
  if (target <= now) throw new Error(`The target ${new Date(target).toISOString()} is not in the future: a countdown to it would start at 00:00.`);
  return target;
}

function oneOf<T extends string>(value: unknown, name: string, allowed: readonly T[], fallback: T): T {
  if (value === undefined || value === null) return fallback;
  if (allowed.includes(value as T)) return value as T;
  throw new Error(`'${name}' must be one of ${allowed.join(", ")}, got ${JSON.stringify(value)}.`);
}

const shown = (record: FloatRecord) => ({ label: record.label, id: record.id, corner: record.corner, payload: record.payload });

export const agentActions: AgentAction[] = [
  {
    name: "countdown_open_float",
    description:
      "Open a small always-on-top Trovane window counting down to a moment, in a corner of the screen. Give exactly one of 'minutes' (from now) or 'at' (Unix ms or an ISO 8601 date-time); the moment must be in the future. Optional: 'label', 'view' ('digits' | 'ring' | 'bar', default 'digits'), 'notify' (true: a desktop notification when it ends), 'corner' ('tr' | 'tl' | 'br' | 'bl', default 'tr'). At most 4 floating windows are open at once. Returns {float: {label, id, corner, payload}}.",
    inputSchema: {
      type: "object",
      properties: {
        minutes: { type: "number", exclusiveMinimum: 0 },
        at: { type: ["string", "number"] },
        label: { type: "string" },
        view: { type: "string", enum: [...FLOAT_VIEWS] },
        notify: { type: "boolean" },
        corner: { type: "string", enum: [...FLOAT_CORNERS] },
      },
      required: [],
    },
    handler: async (input) => {
      const now = clock().now();
      const target = agentTarget(input, now);
      const view = oneOf<FloatView>(input.view, "view", FLOAT_VIEWS, "digits");
      const corner = oneOf<FloatCorner>(input.corner, "corner", FLOAT_CORNERS, "tr");
      const label = input.label === undefined || input.label === null ? "" : String(input.label).trim();
      const notify = optionalBool(input.notify, "notify") ?? false;
      const size = FLOAT_SIZES[view];
      const record = await openFloat({
        moduleId: "countdown",
        payload: floatPayload(target, now, label, view, notify),
        ...(label !== "" ? { title: label } : {}),
        corner,
        width: size.width,
        height: size.height,
        restore: true,
      });
      return { float: shown(record) };
    },
  },
];
