// The host bridge: the only code that knows how the page reaches the back end.
export { holdCalls, invoke, type Invoke, type InvokeArgs, type InvokeOptions } from "./invoke";
export { currentLabel, pageLocation } from "./location";
export {
  connectEvents,
  holdListenerRegistrations,
  emit,
  emitTo,
  listen,
  once,
  unlisten,
  type EventHandler,
  type EventRecord,
  type EventTarget,
  type ListenOptions,
  type UnlistenFn,
} from "./events";
export { readText, writeHtml, writeText } from "./clipboard";
export { hostLog, LogLevel, stackLocation, type LogOptions } from "./log";
export * from "./autostart";
export * from "./notifications";
export { exitProcess, relaunch } from "./process";
export * from "./services";
export * from "./window";
