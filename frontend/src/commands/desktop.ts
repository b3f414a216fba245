import { invoke } from "../host/invoke";
import type { AppRef } from "./files";

// Installed applications, the command runner and the companion
// applications' actions of the back end.

export type { AppRef };

export interface AppStatus {
  installed: boolean;
  // A "data:image/png;base64," URL, or null.
  icon: string | null;
}

export interface AppInfo {
  name: string;
  bundleId: string | null;
  icon: string | null;
  path: string;
}

export interface RunReq {
  program: string;
  args?: string[];
  cwd?: string | null;
  timeout_ms?: number | null;
}

export interface RunResult {
  ok: boolean;
  // Null when the run timed out.
  code: number | null;
  stdout: string;
  stderr: string;
  timed_out: boolean;
}

// The catalog names its applications by their catalog id as well.
export function appStatus(app: AppRef & { id?: string }): Promise<AppStatus> {
  return invoke<AppStatus>("app_status", { app });
}

export function inspectApp(path: string): Promise<AppInfo> {
  return invoke<AppInfo>("inspect_app", { path });
}

export function launchApp(app: AppRef): Promise<void> {
  return invoke<null>("launch_app", { app }).then(() => undefined);
}

export function runCommand(req: RunReq): Promise<RunResult> {
  return invoke<RunResult>("run_command", { req });
}

// What the companion printed.
export function runCompanionAction(bundleId: string, action: string): Promise<string> {
  return invoke<string>("run_companion_action", { bundleId, action });
}
