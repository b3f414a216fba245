import { invoke } from "../host/invoke";

// Commands of the application shell: crash reports, the log, quitting.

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

export function quitApp(): Promise<void> {
  return invoke<null>("quit_app").then(() => undefined);
}

export function relaunchApp(): Promise<void> {
  return invoke<null>("relaunch_app").then(() => undefined);
}

export function isDevBuild(): Promise<boolean> {
  return invoke<boolean>("is_dev_build");
}
