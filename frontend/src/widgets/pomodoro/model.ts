import { dayOf } from "../../lib/dates";

// The focus timer's state functions. The running phase is kept as its end
// time, so the timer keeps its place while no window shows it.

export type Phase = "work" | "short" | "long";

export interface PomodoroConfig {
  workMin: number;
  shortMin: number;
  longMin: number;
  cycles: number;
}

export interface PomodoroState {
  version: number;
  phase: Phase;
  running: boolean;
  endsAt: number;
  remainingMs: number;
  completedWork: number;
  sessions: number[];
}

export const DEFAULT_CONFIG: PomodoroConfig = { workMin: 25, shortMin: 5, longMin: 15, cycles: 4 };

export const IDLE: PomodoroState = { version: 0, phase: "work", running: false, endsAt: 0, remainingMs: 0, completedWork: 0, sessions: [] };

// The inputs' ranges; an empty or zero entry becomes 1.
export const LIMITS: Record<keyof PomodoroConfig, number> = { workMin: 180, shortMin: 60, longMin: 60, cycles: 12 };

const MINUTES: Record<Phase, keyof PomodoroConfig> = { work: "workMin", short: "shortMin", long: "longMin" };

export function phaseLength(phase: Phase, config: PomodoroConfig): number {
  return Math.max(1, Math.round(config[MINUTES[phase]] * 60_000));
}

export function remaining(state: PomodoroState, config: PomodoroConfig, now: number): number {
  if (state.running) return Math.max(0, state.endsAt - now);
  if (state.remainingMs > 0) return state.remainingMs;
  return phaseLength(state.phase, config);
}

export function nextPhase(state: PomodoroState, config: PomodoroConfig): { phase: Phase; completedWork: number } {
  if (state.phase !== "work") return { phase: "work", completedWork: state.completedWork };
  const completedWork = state.completedWork + 1;
  return { phase: config.cycles > 0 && completedWork % config.cycles === 0 ? "long" : "short", completedWork };
}

export function start(state: PomodoroState, config: PomodoroConfig, now: number): PomodoroState {
  if (state.running) return state;
  const left = state.remainingMs > 0 ? state.remainingMs : phaseLength(state.phase, config);
  return { ...state, running: true, endsAt: now + left };
}

export function pause(state: PomodoroState, _config: PomodoroConfig, now: number): PomodoroState {
  if (!state.running) return state;
  return { ...state, running: false, remainingMs: Math.max(0, state.endsAt - now), endsAt: 0 };
}

// A skipped work phase counts neither as a session nor toward the long break.
export function skip(state: PomodoroState, config: PomodoroConfig, now: number): PomodoroState {
  const next = state.phase === "work" ? { phase: "short" as Phase, completedWork: state.completedWork } : nextPhase(state, config);
  const length = phaseLength(next.phase, config);
  return state.running ? { ...state, ...next, endsAt: now + length, remainingMs: length } : { ...state, ...next, endsAt: 0, remainingMs: 0 };
}

export function reset(state: PomodoroState): PomodoroState {
  return { ...state, running: false, phase: "work", completedWork: 0, remainingMs: 0, endsAt: 0 };
}

export const sessionsOfDay = (sessions: readonly number[], now: number): number[] => sessions.filter((at) => dayOf(at) === dayOf(now));

// A phase that ended moves on: the next one starts now, not at the old end.
export function finish(state: PomodoroState, config: PomodoroConfig, now: number): PomodoroState {
  if (!state.running || state.endsAt <= 0 || now < state.endsAt) return state;
  const next = nextPhase(state, config);
  const length = phaseLength(next.phase, config);
  const sessions = state.phase === "work" ? sessionsOfDay([...state.sessions, now], now) : state.sessions;
  return { ...state, ...next, running: true, endsAt: now + length, remainingMs: length, sessions };
}

export const todayCount = (state: PomodoroState, now: number): number => sessionsOfDay(state.sessions, now).length;

export function clockText(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

// How many pips and how many of them are filled.
export function pips(state: PomodoroState, config: PomodoroConfig): { count: number; filled: number } {
  const count = Math.max(1, config.cycles);
  return { count, filled: state.phase === "long" ? count : state.completedWork % count };
}

const PHASES: readonly string[] = ["work", "short", "long"];
const num = (value: unknown, fallback: number): number => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

// The view state as stored, or built from the fields earlier versions kept
// in the data store. A migrated phase that already ended comes back stopped.
export function migrate(view: Record<string, unknown>, legacy: Record<string, unknown>, now: number): PomodoroState {
  const source = num(view.version, 0) === 0 ? legacy : view;
  const state: PomodoroState = {
    version: 1,
    phase: PHASES.includes(source.phase as string) ? (source.phase as Phase) : "work",
    running: source.running === true,
    endsAt: num(source.endsAt, 0),
    remainingMs: num(source.remainingMs, 0),
    completedWork: Math.max(0, Math.floor(num(source.completedWork, 0))),
    sessions: Array.isArray(source.sessions) ? source.sessions.filter((at): at is number => typeof at === "number" && Number.isFinite(at)) : [],
  };
  if (num(view.version, 0) === 0 && state.running && state.endsAt <= now) return { ...state, running: false, endsAt: 0, remainingMs: 0 };
  return state;
}

export function configOf(stored: unknown): PomodoroConfig {
  const record = (typeof stored === "object" && stored !== null ? stored : {}) as Record<string, unknown>;
  const value = (key: keyof PomodoroConfig) => {
    const raw = num(record[key], DEFAULT_CONFIG[key]);
    return raw > 0 ? raw : DEFAULT_CONFIG[key];
  };
  return { workMin: value("workMin"), shortMin: value("shortMin"), longMin: value("longMin"), cycles: value("cycles") };
}

// A settings entry as stored: whole, within its range, empty or zero being 1.
export function settingValue(key: keyof PomodoroConfig, text: string): number {
  const value = Math.round(Number(text));
  if (!Number.isFinite(value) || value < 1) return 1;
  return Math.min(LIMITS[key], value);
}

export interface PomodoroStatus {
  running: boolean;
  phase: Phase;
  remainingMs: number;
  remaining: string;
  endsAt: number | null;
  completedWork: number;
  sessionsToday: number;
}

export function statusOf(state: PomodoroState, config: PomodoroConfig, now: number): PomodoroStatus {
  const left = remaining(state, config, now);
  return {
    running: state.running,
    phase: state.phase,
    remainingMs: left,
    remaining: clockText(left),
    endsAt: state.running ? state.endsAt : null,
    completedWork: state.completedWork,
    sessionsToday: todayCount(state, now),
  };
}
