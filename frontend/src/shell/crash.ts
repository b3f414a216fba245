import type { CrashReport } from "../commands/shell";
import { dayOf } from "../lib/dates";
import { settings } from "../settings";

// What the crash surfaces write to the clipboard and the mail they open.

const PLATFORM_NAME = settings.platformName;
const PRODUCT_NAME = settings.productName;

const LOG_LINES = 200;
const LOG_CHARS = 16_000;

// The last 200 lines, at most 16,000 characters starting at a whole line.
export function logTail(log: string): string {
  let tail = log.replace(/\r\n?/g, "\n").replace(/\n+$/, "").split("\n").slice(-LOG_LINES).join("\n");
  if (tail.length > LOG_CHARS) {
    tail = tail.slice(-LOG_CHARS);
    const newline = tail.indexOf("\n");
    tail = newline < 0 ? "" : tail.slice(newline + 1);
  }
  return tail;
}

const pad = (n: number) => String(n).padStart(2, "0");

// Local date and time, 24-hour clock.
export function formatWhen(ms: number): string {
  const d = new Date(ms);
  return `${dayOf(ms)} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function crashCopyText(report: CrashReport, log: string): string {
  let text = `${report.message.trim()}\n\n---\n${PLATFORM_NAME}`;
  if (report.whenMs !== 0) text += `\nOcurrió el ${formatWhen(report.whenMs)}`;
  const tail = logTail(log);
  if (tail !== "") text += `\n\n--- trovane.log (final) ---\n${tail}`;
  return text;
}

export function crashMailto(details: string): string {
  const subject = encodeURIComponent("Trovane — reporte de crash");
  const body = encodeURIComponent(`Se cerró inesperadamente. Detalle:\n\n${details}`);
  return `mailto:${settings.supportAddress}?subject=${subject}&body=${body}`;
}

// The copy action of the error boundaries.
export function boundaryCopyText(text: string, version: string | null): string {
  return `${text}\n\n---\n${PRODUCT_NAME} v${version ?? "?"}\n${PLATFORM_NAME}`;
}

// The runtime-error banner: a count, the message shown and the dismissed ones.
export interface BannerState {
  count: number;
  message: string | null;
  dismissed: string[];
}

export const BANNER_START: BannerState = { count: 0, message: null, dismissed: [] };
const DISMISSED_MAX = 8;

export function bannerOnError(state: BannerState, message: string): BannerState {
  const shown = state.dismissed.includes(message) ? state.message : message;
  return { ...state, count: state.count + 1, message: shown };
}

export function bannerDismiss(state: BannerState): BannerState {
  if (state.message === null) return state;
  const dismissed = [...state.dismissed.filter((m) => m !== state.message), state.message].slice(-DISMISSED_MAX);
  return { count: 0, message: null, dismissed };
}
