import { invoke } from "./invoke";

// The process: its exit and its restart with the same arguments.

export function exitProcess(code = 0): Promise<void> {
  return invoke<null>("plugin:process|exit", { code }).then(() => undefined);
}

export function relaunch(): Promise<void> {
  return invoke<null>("plugin:process|restart").then(() => undefined);
}
