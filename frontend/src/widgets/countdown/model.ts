// The countdown widget's rules: the events it keeps, the time left and the
// float's payload.

export interface CountdownEvent {
  id: string;
  label: string;
  target: number;
  category?: string;
  estimated?: true;
  repeat?: { everyMinutes: number; durationMinutes?: number };
}

export interface CountdownData {
  version: number;
  items: CountdownEvent[];
  [legacy: string]: unknown;
}

export const COUNTDOWN_MAX_EVENTS = 100;
export const DEFAULT_COUNTDOWN: CountdownData = { version: 1, items: [] };

export type FloatView = "digits" | "ring" | "bar";
export const FLOAT_VIEWS: readonly FloatView[] = ["digits", "ring", "bar"];
export const FLOAT_SIZES: Record<FloatView, { width: number; height: number }> = {
  digits: { width: 210, height: 108 },
  ring: { width: 190, height: 168 },
  bar: { width: 300, height: 80 },
};
export const QUICK_MINUTES = [5, 15, 20, 30, 60] as const;

export interface FloatPayload {
  target: number;
  createdAt: number;
  label?: string;
  view: FloatView;
  notify?: true;
}

const pad = (n: number) => String(n).padStart(2, "0");

// "2d 03:04:05" with a day or more left, else "3:04:05"; null once it is over.
export function timeLeft(target: number, now: number): string | null {
  const left = Math.floor((target - now) / 1000);
  if (left <= 0) return null;
  const days = Math.floor(left / 86400);
  const hours = Math.floor((left % 86400) / 3600);
  const minutes = Math.floor((left % 3600) / 60);
  const seconds = left % 60;
  if (days > 0) return `${days}d ${pad(hours)}:${pad(minutes)}:${pad(seconds)}`;
  return `${hours}:${pad(minutes)}:${pad(seconds)}`;
}

// The elapsed share of createdAt..target, 0 to 1.
export function elapsedShare(payload: Pick<FloatPayload, "target" | "createdAt">, now: number): number {
  const span = payload.target - payload.createdAt;
  if (!(span > 0)) return 1;
  return Math.min(1, Math.max(0, (now - payload.createdAt) / span));
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// A float's payload as the view reads it; null when it has no finite target.
export function readFloatPayload(value: unknown): FloatPayload | null {
  if (!isRecord(value) || typeof value.target !== "number" || !Number.isFinite(value.target)) return null;
  const payload: FloatPayload = {
    target: value.target,
    createdAt: typeof value.createdAt === "number" && Number.isFinite(value.createdAt) ? value.createdAt : value.target,
    view: FLOAT_VIEWS.includes(value.view as FloatView) ? (value.view as FloatView) : "digits",
  };
  const label = typeof value.label === "string" ? value.label.trim() : "";
  if (label !== "") payload.label = label;
  if (value.notify === true) payload.notify = true;
  return payload;
}

export function floatPayload(target: number, now: number, label: string, view: FloatView, notify: boolean): FloatPayload {
  const payload: FloatPayload = { target, createdAt: now, view };
  if (label.trim() !== "") payload.label = label.trim();
  if (notify) payload.notify = true;
  return payload;
}

// The event's running occurrence's end when one runs, else its next start.
export function floatTarget(event: CountdownEvent, now: number): number {
  const repeat = event.repeat;
  if (!repeat || event.target > now) return event.target;
  const every = repeat.everyMinutes * 60_000;
  const passed = Math.floor((now - event.target) / every);
  const start = event.target + passed * every;
  const duration = (repeat.durationMinutes ?? 0) * 60_000;
  if (duration > 0 && now < start + duration) return start + duration;
  return start + every;
}

export function readCountdownData(value: unknown): CountdownData {
  if (!isRecord(value)) return { ...DEFAULT_COUNTDOWN };
  const items = Array.isArray(value.items)
    ? value.items.filter((item): item is CountdownEvent => isRecord(item) && typeof item.id === "string" && typeof item.target === "number")
    : [];
  return { ...value, version: 1, items };
}

export function withEvent(data: CountdownData, event: CountdownEvent): CountdownData {
  if (data.items.length >= COUNTDOWN_MAX_EVENTS) throw new Error(`el Countdown ya tiene ${data.items.length} eventos: un deep link no agrega más`);
  return { ...data, items: [...data.items, event] };
}
