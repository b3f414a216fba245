import { currentLabel } from "../host/location";
import { hostLog, LogLevel, stackLocation, type LogOptions } from "../host/log";
import { isPrivateSession } from "../lib/session";
import { afterFirstFrame } from "../lib/first-frame";

// The logging switch is read at every line, so turning it back on takes
// effect without a reload. Until the window binds it (switch.ts) logging is on.
let loggingSwitch: () => boolean = () => true;

export function setLoggingSwitch(read: () => boolean): void {
  loggingSwitch = read;
}

export function loggingEnabled(): boolean {
  try {
    return loggingSwitch();
  } catch {
    return true;
  }
}

function send(level: LogLevel, message: string, options?: LogOptions): void {
  // Frames: send, the public log call, its caller.
  const location = stackLocation(new Error().stack, 2);
  try {
    hostLog(level, message, location, options).catch(() => {});
  } catch {
    // logging never throws into its caller
  }
}

export function logError(message: string, options?: LogOptions): void {
  if (loggingEnabled()) send(LogLevel.Error, message, options);
}

export function logWarn(message: string, options?: LogOptions): void {
  if (loggingEnabled()) send(LogLevel.Warn, message, options);
}

export function logInfo(message: string, options?: LogOptions): void {
  if (loggingEnabled()) send(LogLevel.Info, message, options);
}

export interface ModuleLogger {
  info(message: string): void;
  warn(message: string): void;
  error(message: string): void;
}

export function moduleLogger(tag: string): ModuleLogger {
  const line = (message: string) => `[${tag}] ${message}`;
  // A private session leaves nothing in the log file.
  const write = (level: LogLevel, toConsole: (text: string) => void) => (message: string) => {
    if (isPrivateSession()) toConsole(line(message));
    else if (loggingEnabled()) send(level, line(message));
  };
  return {
    info: write(LogLevel.Info, (text) => console.info(text)),
    warn: write(LogLevel.Warn, (text) => console.warn(text)),
    error: write(LogLevel.Error, (text) => console.error(text)),
  };
}

export function logCaughtError(tag: string, message: string): void {
  if (loggingEnabled()) send(LogLevel.Error, `[${tag}] ${message}`);
}

// As errorText, with an Error's name and stack.
export function describeError(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}\n${value.stack ?? ""}`;
  return errorText(value);
}

// The one-line text of a thrown value: an Error's message, a string as it
// is, anything else as JSON.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export interface RuntimeErrorReport {
  kind: "uncaught" | "unhandledrejection";
  message: string;
}

type RuntimeErrorSubscriber = (report: RuntimeErrorReport) => void;
const subscribers = new Set<RuntimeErrorSubscriber>();

export function onRuntimeError(subscriber: RuntimeErrorSubscriber): () => void {
  subscribers.add(subscriber);
  return () => {
    subscribers.delete(subscriber);
  };
}

function tellSubscribers(report: RuntimeErrorReport): void {
  for (const subscriber of [...subscribers]) {
    try {
      subscriber(report);
    } catch {
      // one failing subscriber does not silence the others
    }
  }
}

const RESIZE_OBSERVER_NOISE = ["ResizeObserver loop completed with undelivered notifications", "ResizeObserver loop limit exceeded"];

export function handleUncaught(event: Pick<ErrorEvent, "message" | "filename" | "lineno" | "colno">): void {
  const message = event.message ?? "";
  if (RESIZE_OBSERVER_NOISE.some((prefix) => message.startsWith(prefix))) {
    if (loggingEnabled()) send(LogLevel.Warn, `[browser] ${message}`);
    return;
  }
  tellSubscribers({ kind: "uncaught", message });
  if (!loggingEnabled()) return;
  const where = event.filename ? ` @ ${event.filename}:${event.lineno}:${event.colno}` : "";
  send(LogLevel.Error, `[uncaught] ${message}${where}`);
}

export function handleRejection(reason: unknown): void {
  const description = describeError(reason);
  const firstLine = description.split("\n")[0] ?? "";
  tellSubscribers({ kind: "unhandledrejection", message: firstLine === "" ? description : firstLine });
  if (loggingEnabled()) send(LogLevel.Error, `[unhandledrejection] ${description}`);
}

let installed = false;

export function installErrorHandlers(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener("error", (event) => handleUncaught(event));
  target.addEventListener("unhandledrejection", (event) => handleRejection(event.reason));
  // A call the first frame need not wait for.
  afterFirstFrame(() => {
    if (loggingEnabled()) send(LogLevel.Info, `webview ready (${currentLabel()})`);
  });
}
