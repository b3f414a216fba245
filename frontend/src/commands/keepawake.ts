import { invoke } from "../host/invoke";

// The back end's keep-awake holds: one per owner, its status, the session
// saved by the previous run, and turning the screens off at once.

export interface HoldOpts {
  acOnly: boolean;
  lockOnScreensOff: boolean;
  whileProcess: string | null;
  remember: boolean;
  trayIndicator: boolean;
}

export interface KeepAwakeStatus {
  // Null: held until turned off.
  remainingMs: number | null;
  screensIdleMin: number | null;
  suspended: boolean;
  whileProcess: string | null;
  opts: HoldOpts | null;
  // The hold counts, but the system offers no way to stay awake.
  unavailable: boolean;
}

export interface SavedSession {
  untilEpochMs: number | null;
  screensIdleMin: number | null;
  opts: HoldOpts;
}

export interface KeepAwakeBoot {
  first: boolean;
  session: SavedSession | null;
}

// `seconds` null: until turned off; `screensIdleMin` null: the screens stay on.
export function keepAwakeOn(owner: string, seconds: number | null, screensIdleMin: number | null, opts: HoldOpts | null): Promise<void> {
  return invoke<null>("keep_awake_on", { owner, seconds, screensIdleMin, opts }).then(() => undefined);
}

export function keepAwakeOff(owner: string): Promise<void> {
  return invoke<null>("keep_awake_off", { owner }).then(() => undefined);
}

// Null when the owner holds nothing.
export function keepAwakeStatus(owner: string): Promise<KeepAwakeStatus | null> {
  return invoke<KeepAwakeStatus | null>("keep_awake_status", { owner });
}

export function keepAwakeBoot(): Promise<KeepAwakeBoot> {
  return invoke<KeepAwakeBoot>("keep_awake_boot");
}

export function keepAwakeScreensOffNow(lock: boolean): Promise<void> {
  return invoke<null>("keep_awake_screens_off_now", { lock }).then(() => undefined);
}
