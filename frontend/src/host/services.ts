import { invoke } from "./invoke";

// Operating-system, application and path services of the host.

export function osPlatform(): Promise<string> {
  return invoke<string>("plugin:os|platform");
}

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export type BaseDirectory = "AppData" | "AppConfig" | "AppLocalData" | "AppLog" | "Home" | "Executable" | "Download" | "Temp";

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory });
}

export const appDataDir = (): Promise<string> => resolveDirectory("AppData");
export const homeDir = (): Promise<string> => resolveDirectory("Home");
export const executableDir = (): Promise<string> => resolveDirectory("Executable");

export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

export function osVersion(): Promise<string> {
  return invoke<string>("plugin:os|version");
}

// The machine's name; null when it has none.
export function osHostname(): Promise<string | null> {
  return invoke<string | null>("plugin:os|hostname");
}
