import { invoke } from "../host/invoke";

// Commands of the application shell: crash reports, the log, opening links
// and folders, onboarding, quitting and relaunching.

export interface CrashReport {
  message: string;
  whenMs: number;
  duringShutdown: boolean;
}

interface CrashReportWire {
  message: string;
  when_ms: number;
  during_shutdown: boolean;
}

function crashReportFromWire(wire: CrashReportWire | null): CrashReport | null {
  if (wire === null) return null;
  return { message: wire.message, whenMs: wire.when_ms, duringShutdown: wire.during_shutdown };
}

export function takeLastCrash(): Promise<CrashReport | null> {
  return invoke<CrashReportWire | null>("take_last_crash").then(crashReportFromWire);
}

export function takePendingCrashReport(): Promise<CrashReport | null> {
  return invoke<CrashReportWire | null>("take_pending_crash_report").then(crashReportFromWire);
}

export function openCrashWindow(report: CrashReport, title: string, theme?: string): Promise<void> {
  const wire: CrashReportWire = {
    message: report.message,
    when_ms: report.whenMs,
    during_shutdown: report.duringShutdown,
  };
  return invoke<null>("open_crash_window", { report: wire, title, theme }).then(() => undefined);
}

export function readRecentLogs(): Promise<string> {
  return invoke<string>("read_recent_logs");
}

// How the user asked to quit, for the back end's log.
export type QuitVia = "shortcut" | "menu" | "button";

export function quitApp(via: QuitVia = "shortcut"): Promise<void> {
  return invoke<null>("quit_app", { via }).then(() => undefined);
}

export function relaunchApp(): Promise<void> {
  return invoke<null>("relaunch_app").then(() => undefined);
}

export function isDevBuild(): Promise<boolean> {
  return invoke<boolean>("is_dev_build");
}

// The back end opens only lower-case http(s) links, and mailto: links.
export function openLink(url: string): Promise<void> {
  return invoke<null>("open_link", { url }).then(() => undefined);
}

export function openMailto(url: string): Promise<void> {
  return invoke<null>("open_mailto", { url }).then(() => undefined);
}

// Both settings-pane calls reject on this platform; callers take the
// rejection as a pane that does not exist here.
export function openSystemPane(pane: string): Promise<void> {
  return invoke<null>("open_system_pane", { pane }).then(() => undefined);
}

export function openLocalNetworkSettings(): Promise<void> {
  return invoke<null>("open_local_network_settings").then(() => undefined);
}

export function openLogDir(): Promise<void> {
  return invoke<null>("open_log_dir").then(() => undefined);
}

export function forceOnboarding(): Promise<boolean> {
  return invoke<boolean>("force_onboarding");
}

export function relaunchAfterUpdateCmd(): Promise<void> {
  return invoke<null>("relaunch_after_update_cmd").then(() => undefined);
}

// Opens a file or folder with its default application; "~" is the home folder.
export function openTarget(path: string): Promise<void> {
  return invoke<null>("open_target", { path }).then(() => undefined);
}

// A UTF-8 text file of at most 8 MB.
export function readTextFile(path: string): Promise<string> {
  return invoke<string>("read_text_file", { path });
}

// One store file as the boot bundle read it.
export interface BootStore {
  data: unknown;
  present: boolean;
}

// What the first frame reads of the back end, in one call: the version, the
// forced set-up and each named store file's data (keyed by path; a store
// the back end could not open is left out).
export interface BootBundle {
  version: string;
  forceOnboarding: boolean;
  stores: Record<string, BootStore>;
}

export function bootBundle(stores: readonly string[]): Promise<BootBundle> {
  return invoke<BootBundle>("boot_bundle", { stores });
}
