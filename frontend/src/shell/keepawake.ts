import { keepAwakeBoot, keepAwakeOff, keepAwakeOn, keepAwakeStatus, type HoldOpts, type KeepAwakeBoot, type KeepAwakeStatus } from "../commands/keepawake";
import { listen } from "../host";
import { describeError, moduleLogger } from "../log";
import { safeUnlisten } from "../log/safe-unlisten";
import { deviceStore } from "../records";
import { createStore, type StoreHandle } from "../store";

// The front end's own keep-awake hold (owner "keepawake"): its state as the
// back end reports it, starting and stopping it, and the restore at start.

export const KEEPAWAKE_OWNER = "keepawake";
export const MAX_SCREENS_IDLE_MIN = 240;

export interface KeepAwakePrefs {
  screensIdleMin: number | null;
  acOnly: boolean;
  lockOnScreensOff: boolean;
  restoreAfterRestart: boolean;
  trayIndicator: boolean;
  lastSeconds: number | null;
}

export const KEEPAWAKE_PREFS_DEFAULTS: KeepAwakePrefs = {
  screensIdleMin: null,
  acOnly: false,
  lockOnScreensOff: false,
  restoreAfterRestart: false,
  trayIndicator: false,
  lastSeconds: null,
};

export interface KeepAwakeState {
  active: boolean;
  // Epoch milliseconds, null for until turned off.
  until: number | null;
  suspended: boolean;
  screensIdleMin: number | null;
  whileProcess: string | null;
  // Held, but the system keeps nothing awake.
  unavailable: boolean;
}

export const INACTIVE: KeepAwakeState = {
  active: false,
  until: null,
  suspended: false,
  screensIdleMin: null,
  whileProcess: null,
  unavailable: false,
};

export function stateFromStatus(status: KeepAwakeStatus | null, now: number): KeepAwakeState {
  if (!status) return INACTIVE;
  return {
    active: true,
    until: status.remainingMs === null ? null : now + status.remainingMs,
    suspended: status.suspended,
    screensIdleMin: status.screensIdleMin,
    whileProcess: status.whileProcess,
    unavailable: status.unavailable === true,
  };
}

// A finite number of at least 1, rounded and capped; anything else keeps the screens on.
export function validScreensIdleMin(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value) || value < 1) return null;
  return Math.min(Math.round(value), MAX_SCREENS_IDLE_MIN);
}

export function holdOptsFrom(prefs: Partial<KeepAwakePrefs>, whileProcess: string | null = null): HoldOpts {
  return {
    acOnly: prefs.acOnly === true,
    lockOnScreensOff: prefs.lockOnScreensOff === true,
    whileProcess,
    remember: prefs.restoreAfterRestart === true,
    trayIndicator: prefs.trayIndicator === true,
  };
}

export interface KeepAwakeRestore {
  seconds: number | null;
  screensIdleMin: number | null;
  opts: HoldOpts;
}

// What the start-up brings back: the saved session while time is left,
// else the automatic hold when the device asks for one, else nothing.
export function restorePlan(boot: KeepAwakeBoot, now: number, autoStart: boolean, prefs: Partial<KeepAwakePrefs>): KeepAwakeRestore | null {
  if (!boot.first) return null;
  const session = boot.session;
  if (session) {
    if (session.untilEpochMs === null) return { seconds: null, screensIdleMin: session.screensIdleMin, opts: session.opts };
    const seconds = Math.ceil((session.untilEpochMs - now) / 1000);
    if (seconds > 0) return { seconds, screensIdleMin: session.screensIdleMin, opts: session.opts };
  }
  if (!autoStart) return null;
  return { seconds: null, screensIdleMin: validScreensIdleMin(prefs.screensIdleMin), opts: holdOptsFrom(prefs) };
}

const log = moduleLogger("keepawake");

type Listener = (state: KeepAwakeState) => void;

// One per window: follows "keep-awake-changed" for its owner.
export class KeepAwakeClient {
  private state: KeepAwakeState = INACTIVE;
  private readonly listeners = new Set<Listener>();
  private unlisten: Promise<() => Promise<void>> | null = null;
  private prefsStore: StoreHandle<KeepAwakePrefs> | null = null;

  current(): KeepAwakeState {
    return this.state;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    if (!this.unlisten) {
      this.unlisten = listen<{ owner?: string }>("keep-awake-changed", (event) => {
        if (event.payload?.owner === KEEPAWAKE_OWNER) void this.refresh();
      });
      void this.unlisten.then(() => this.refresh());
    }
    listener(this.state);
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0 && this.unlisten) {
        safeUnlisten(this.unlisten);
        this.unlisten = null;
      }
    };
  }

  async refresh(): Promise<void> {
    try {
      this.set(stateFromStatus(await keepAwakeStatus(KEEPAWAKE_OWNER), Date.now()));
    } catch (error) {
      log.warn(`status: ${describeError(error)}`);
    }
  }

  private prefs(): Promise<KeepAwakePrefs> {
    this.prefsStore ??= createStore<KeepAwakePrefs>("keepawake.config", KEEPAWAKE_PREFS_DEFAULTS);
    return this.prefsStore.load();
  }

  // `screensMinutes` null takes the stored screens setting.
  async start(seconds: number | null, screensMinutes: number | null = null): Promise<void> {
    const prefs = await this.prefs();
    await keepAwakeOn(KEEPAWAKE_OWNER, seconds, screensMinutes ?? validScreensIdleMin(prefs.screensIdleMin), holdOptsFrom(prefs));
    await this.refresh();
  }

  async stop(): Promise<void> {
    await keepAwakeOff(KEEPAWAKE_OWNER);
    await this.refresh();
  }

  // The hold of the previous run, or the automatic one; once per process.
  async restore(): Promise<void> {
    try {
      const boot = await keepAwakeBoot();
      if (!boot.first) return;
      const [prefs, device] = await Promise.all([this.prefs(), deviceStore().load()]);
      const plan = restorePlan(boot, Date.now(), device.keepAwakeAutoStart === true, prefs);
      if (!plan) return;
      await keepAwakeOn(KEEPAWAKE_OWNER, plan.seconds, plan.screensIdleMin, plan.opts);
      await this.refresh();
    } catch (error) {
      log.warn(`boot: ${describeError(error)}`);
    }
  }

  private set(state: KeepAwakeState): void {
    this.state = state;
    for (const listener of this.listeners) listener(state);
  }
}

let client: KeepAwakeClient | null = null;

export function keepAwakeClient(): KeepAwakeClient {
  client ??= new KeepAwakeClient();
  return client;
}
