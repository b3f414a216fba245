import { keepAwakeScreensOffNow } from "../../commands/keepawake";
import { keepAwakeClient, validScreensIdleMin, type KeepAwakeState } from "./client";
import { agentDuration } from "../timer/model";
import { timers } from "../timer/service";
import type { AgentAction } from "../types";
import { prefsHoldOpts, storedScreens } from "./keepawake";
import { parseClockTime, processNameError, remainingText, screensMode, type ScreensMode } from "./model";

// The launcher's quick timers and keep-awake tile for assistants.

const LONG_MS = 43_200_000;
const MODES: readonly ScreensMode[] = ["on", "off_idle", "off_idle_lock"];
const json = (value: unknown) => JSON.stringify(value);

function timerList() {
  return timers()
    .list()
    .filter((row) => row.id > 0)
    .map(({ id, status, label, remainingMs, durationMs, endsAt }) => ({
      id,
      status,
      label,
      remainingMs: status === "running" ? Math.max(0, remainingMs) : 0,
      durationMs,
      endsAt,
    }));
}

async function freshTimers() {
  await timers().ensure();
  await timers().refresh(false);
  return timerList();
}

function numeric(value: unknown): number | null {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value.trim() !== "") return Number(value);
  return null;
}

export async function awakeStatus(state: KeepAwakeState = keepAwakeClient().current()) {
  const now = Date.now();
  if (!state.active)
    return {
      active: false,
      until: null,
      endsAt: null,
      remainingMs: 0,
      remaining: null,
      screens: null,
      screensIdleMin: null,
      suspended: false,
      whileProcess: null,
      long: false,
    };
  const prefs = await keepAwakeClient().prefs();
  const lock = state.opts?.lockOnScreensOff ?? prefs.lockOnScreensOff === true;
  const remainingMs = state.until === null ? 0 : Math.max(0, state.until - now);
  return {
    active: true,
    until: state.until,
    endsAt: state.until === null ? null : new Date(state.until).toISOString(),
    remainingMs,
    remaining: state.until === null ? "until turned off" : remainingText(remainingMs),
    screens: screensMode(state.screensIdleMin, lock),
    screensIdleMin: state.screensIdleMin,
    suspended: state.suspended,
    whileProcess: state.whileProcess,
    long: state.until === null || remainingMs > LONG_MS,
  };
}

async function keepAwakeOn(input: Record<string, unknown>) {
  const present = (["hours", "minutes", "until"] as const).filter((name) => input[name] !== undefined && input[name] !== null);
  if (present.length > 1) throw new Error(`Pass only one of 'hours', 'minutes' or 'until' (got ${present.map((name) => `'${name}'`).join(" and ")}).`);
  let seconds: number | null = null;
  if (input.minutes !== undefined && input.minutes !== null) {
    const minutes = numeric(input.minutes);
    if (minutes === null || !Number.isFinite(minutes) || minutes <= 0)
      throw new Error(`'minutes' must be a number greater than 0, got ${json(input.minutes)}.`);
    seconds = Math.round(minutes * 60);
  } else if (input.until !== undefined && input.until !== null) {
    const reading = typeof input.until === "string" ? parseClockTime(input.until, new Date()) : null;
    if (!reading || "error" in reading) throw new Error(`'until' must be a local clock time "HH:MM" (24h), got ${json(input.until)}.`);
    seconds = reading.seconds;
  } else if (input.hours !== undefined && input.hours !== null) {
    const hours = numeric(input.hours);
    if (hours === null || !Number.isFinite(hours)) throw new Error(`'hours' must be a number (or omitted for "until turned off"), got ${json(input.hours)}.`);
    if (hours <= 0) throw new Error(`'hours' must be greater than 0 (omit it entirely for "until turned off").`);
    seconds = Math.round(hours * 3600);
  }
  const idleGiven = input.screens_idle_minutes !== undefined && input.screens_idle_minutes !== null;
  const idleRaw = idleGiven ? numeric(input.screens_idle_minutes) : null;
  let idle: number | null = null;
  if (idleGiven && idleRaw !== 0) {
    idle = validScreensIdleMin(idleRaw);
    if (idle === null) throw new Error("'screens_idle_minutes' must be a number from 1 to 240, or 0 to keep the screens on.");
  }
  const screens = input.screens;
  if (screens !== undefined && screens !== null && !MODES.includes(screens as ScreensMode))
    throw new Error(`'screens' must be one of "on", "off_idle", "off_idle_lock", got ${json(screens)}.`);
  const prefs = await keepAwakeClient().prefs();
  let screensIdleMin: number | null;
  let lock = prefs.lockOnScreensOff === true;
  if (screens === "on") {
    if (idleGiven && idleRaw !== 0) throw new Error(`'screens: "on"' keeps the screens on: drop 'screens_idle_minutes', or use "off_idle".`);
    screensIdleMin = null;
    lock = false;
  } else if (screens === "off_idle" || screens === "off_idle_lock") {
    screensIdleMin = idle ?? storedScreens(prefs) ?? 10;
    lock = screens === "off_idle_lock";
  } else {
    screensIdleMin = idleGiven ? idle : storedScreens(prefs);
  }
  let process: string | null = null;
  if (input.while_process !== undefined && input.while_process !== null) {
    if (typeof input.while_process !== "string" || processNameError(input.while_process) !== null)
      throw new Error("'while_process' must be a non-empty process name of up to 64 characters.");
    process = input.while_process.trim();
  }
  const opts = { ...prefsHoldOpts(prefs, process), lockOnScreensOff: lock };
  await keepAwakeClient().startWith(seconds, screensIdleMin, opts, seconds === null ? null : seconds * 1000);
  return awakeStatus();
}

export const agentActions: AgentAction[] = [
  {
    name: "timer_start",
    description:
      "Start a Trovane Quick Timer for a given duration. It fires a native OS notification and rings when time is up, even with the app hidden. Give the duration as 'minutes' and/or 'seconds' (at least one, total > 0). It tops out at 24 hours — this is for a short wait you sit through; for a wall-clock time use alarms_add, and for a date days away countdown_add. Several timers can run at once (up to 10): this ADDS one and leaves the others running, unless you pass replace:true, which cancels every existing timer first. Returns { id, timer, timers }.",
    inputSchema: {
      type: "object",
      properties: {
        minutes: { type: "number", description: "Minutes (may be fractional). Combined with 'seconds'." },
        seconds: { type: "number", description: "Seconds. Combined with 'minutes'." },
        label: { type: "string", description: 'Optional label shown when it rings (e.g. "Tea"). Name it when several run at once.' },
        replace: { type: "boolean", description: "Set true to cancel every existing timer before starting this one. Default false (add alongside)." },
      },
    },
    handler: async (input) => {
      const ms = agentDuration(input.minutes, input.seconds);
      await timers().ensure();
      if (input.replace === true) await timers().cancel(null);
      const label = typeof input.label === "string" ? input.label.trim() : "";
      const id = await timers().start(ms, label);
      const list = await freshTimers();
      return { id, timer: list.find((timer) => timer.id === id) ?? null, timers: list };
    },
  },
  {
    name: "timer_status",
    description:
      "List the Trovane Quick Timers: { timers: [{ id, status ('running' | 'done' = rang and not dismissed yet), label, remainingMs, durationMs, endsAt }] }, in creation order. An empty list means no timer is set.",
    inputSchema: { type: "object", properties: {} },
    handler: async () => ({ timers: await freshTimers() }),
  },
  {
    name: "timer_cancel",
    description:
      "Cancel a Trovane Quick Timer (whether running or ringing) by 'id' (from timer_status / timer_start). Without 'id' it cancels ALL of them. Idempotent — an unknown id is a no-op. Returns the remaining { timers }.",
    inputSchema: { type: "object", properties: { id: { type: "number", description: "The timer to cancel. Omit to cancel every timer." } } },
    handler: async (input) => {
      const id = input.id;
      if (id !== undefined && id !== null && !(typeof id === "number" && Number.isInteger(id))) throw new Error("'id' must be a timer id from timer_status.");
      await timers().ensure();
      await timers().cancel(typeof id === "number" ? id : null);
      return { timers: await freshTimers() };
    },
  },
  {
    name: "keepawake_on",
    description:
      "Keep this computer awake (stop it sleeping / the screen locking), on macOS and Windows. This is the Trovane's keep-awake tile, backed by the OS: it releases itself when the window expires and when Trovane quits, so it cannot get stuck on. Give the length as ONE of 'hours', 'minutes' or 'until' (a local clock time) — any duration, NOT limited to the tile's presets, so 32 hours is fine — or omit all three to stay awake until turned off. Calling it again REPLACES the current window (no error); to ADD time to a running window use keepawake_extend instead. The result carries long:true for an indefinite or very long window (over 12h): when you see it, tell the user plainly what you set and that keepawake_off releases it, so nobody finds their machine awake tomorrow without knowing why. Returns the new state.",
    inputSchema: {
      type: "object",
      properties: {
        hours: {
          type: "number",
          description:
            "How long to stay awake, in hours. Any value greater than 0, fractional allowed (0.5 = 30 minutes). Do not combine with 'minutes' or 'until'. OMIT all three for \"until turned off\".",
        },
        minutes: { type: "number", description: "How long to stay awake, in minutes (any value greater than 0). Alternative to 'hours'/'until'." },
        until: {
          type: "string",
          description:
            "Stay awake until this LOCAL clock time, \"HH:MM\" in 24h (e.g. \"18:30\"); if that time already passed today, it means tomorrow. Alternative to 'hours'/'minutes'.",
        },
        screens: {
          type: "string",
          enum: ["on", "off_idle", "off_idle_lock"],
          description:
            'What the screens do while awake: "on" = they stay on; "off_idle" = turned off after \'screens_idle_minutes\' (default 10) without keyboard/mouse input, with a 30-second warning that any input cancels — the computer stays awake, but whether the OS locks the session when the screen sleeps is up to the OS settings; "off_idle_lock" = same, and the session is LOCKED before turning them off (the user will need their password; tell them). Applies to THIS window only, without changing the user\'s saved preference. OMIT it to use the preference saved in the tile.',
        },
        screens_idle_minutes: {
          type: "number",
          description:
            "Turn the screens off after this many minutes without keyboard/mouse input (1-240), with a 30-second on-screen warning that any input cancels; the computer itself stays awake. Use it when the user is leaving the machine on to work remotely. With 'screens' it sets the N of \"off_idle\"/\"off_idle_lock\". Without 'screens': 0 = keep the screens on, and OMIT it to use the user's saved preference from the tile.",
        },
        while_process: {
          type: "string",
          description:
            "Stay awake only WHILE a process with this name is running (e.g. \"claude\", or a build tool), and let go on its own when it ends. Exact name, case-insensitive; \".exe\" is optional on Windows. Fails if no such process is running right now. Combine with 'hours' for a cap, or omit 'hours' to depend on the process alone. Up to 64 characters.",
        },
      },
    },
    handler: keepAwakeOn,
  },
  {
    name: "keepawake_extend",
    description:
      "Add time to the keep-awake window that is running now (macOS and Windows): the new deadline is the remaining time plus 'minutes', keeping everything else about the window (screens behaviour, 'while process', only-when-plugged-in). Fails with a clear error when keep-awake is off (use keepawake_on) or when it is on until turned off (there is no deadline to extend). Returns the new state.",
    inputSchema: {
      type: "object",
      properties: { minutes: { type: "number", description: "How many minutes to add. Greater than 0." } },
      required: ["minutes"],
    },
    handler: async (input) => {
      const minutes = numeric(input.minutes);
      if (minutes === null || !Number.isFinite(minutes) || minutes <= 0)
        throw new Error(`'minutes' must be a number greater than 0, got ${json(input.minutes)}.`);
      const client = keepAwakeClient();
      await client.refresh();
      const prefs = await client.prefs();
      await client.extend(Math.round(minutes * 60), prefsHoldOpts(prefs, client.current().whileProcess));
      return awakeStatus();
    },
  },
  {
    name: "keepawake_screens_off",
    description:
      "Turn all the screens off RIGHT NOW (macOS and Windows); moving the mouse or touching the keyboard turns them back on. It does not need keep-awake to be on and does not change it. With lock:true the session is LOCKED first (the user will need their password to get back in) — tell the user before doing that. 'lock' defaults to the user's saved preference from the tile. Note: on macOS a sleeping display makes a remote capture of the screen show black until someone wakes it.",
    inputSchema: {
      type: "object",
      properties: { lock: { type: "boolean", description: "Lock the session before turning the screens off. OMIT it to use the saved preference." } },
    },
    handler: async (input) => {
      if (input.lock !== undefined && input.lock !== null && typeof input.lock !== "boolean")
        throw new Error(`'lock' must be true or false, got ${json(input.lock)}.`);
      const lock = typeof input.lock === "boolean" ? input.lock : (await keepAwakeClient().prefs()).lockOnScreensOff === true;
      await keepAwakeScreensOffNow(lock);
      return { screensOff: true, locked: lock };
    },
  },
  {
    name: "keepawake_status",
    description:
      'Report whether the keep-awake tile is currently on: active, until (deadline epoch ms, or null when it is on until turned off), endsAt (the same deadline as ISO, or null), remainingMs, a readable \'remaining\', screens ("on" | "off_idle" | "off_idle_lock"), suspended (on but paused because it is set to only-when-plugged-in and the computer is on battery) and whileProcess (the process it is tied to, if any). This is what the user turned ON, not whether the machine happens to be awake: Trovane also holds the machine awake while a video is playing, and that hold is not yours to report or release.',
    inputSchema: { type: "object", properties: {} },
    handler: async () => {
      await keepAwakeClient().refresh();
      return awakeStatus();
    },
  },
  {
    name: "keepawake_off",
    description:
      "Let this computer sleep again — release the keep-awake tile. Idempotent (no-op when it is not active). It only releases the tile: if a video is playing, Trovane keeps the screen awake on its own until it stops, and that is expected. Returns the (inactive) state.",
    inputSchema: { type: "object", properties: {} },
    handler: async () => {
      await keepAwakeClient().stop();
      return awakeStatus();
    },
  },
];
