import { keepAwakeBoot, keepAwakeOff, keepAwakeOn, keepAwakeStatus, type HoldOpts, type KeepAwakeBoot, type KeepAwakeStatus } from "../../commands/keepawake";
import { listen } from "../../host";
import { describeError, moduleLogger } from "../../log";
import { safeUnlisten } from "../../log/safe-unlisten";
import { deviceStore } from "../../records";
import { createStore, type StoreHandle } from "../../store";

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
  // 0 when held until turned off.
  remainingMs: number;
  suspended: boolean;
  screensIdleMin: number | null;
  whileProcess: string | null;
  // Held, but the system keeps nothing awake.
  unavailable: boolean;
  // The length the user chose; only known here (the progress ring, the preset).
  totalMs: number | null;
  // The options last sent, or those the back end reports.
  opts: HoldOpts | null;
}

export const INACTIVE: KeepAwakeState = {
  active: false,
  until: null,
  remainingMs: 0,
  suspended: false,
  screensIdleMin: null,
  whileProcess: null,
  unavailable: false,
  totalMs: null,
  opts: null,
};

export function stateFromStatus(status: KeepAwakeStatus | null, now: number): KeepAwakeState {
  if (!status) return INACTIVE;
  return {
    active: true,
    until: status.remainingMs === null ? null : now + status.remainingMs,
    remainingMs: status.remainingMs ?? 0,
    suspended: status.suspended,
    screensIdleMin: status.screensIdleMin,
    whileProcess: status.whileProcess,
    unavailable: status.unavailable === true,
    totalMs: null,
    opts: status.opts ?? null,
  };
}

// The answered state, keeping what only this window knows while both describe the same hold.
export function mergeStatus(local: KeepAwakeState, answered: KeepAwakeState): KeepAwakeState {
  if (!local.active || !answered.active) return answered;
  const same =
    (local.until === null && answered.until === null) || (local.until !== null && answered.until !== null && Math.abs(local.until - answered.until) <= 5000);
  if (!same) return answered;
  return { ...answered, totalMs: local.totalMs, opts: answered.opts ?? local.opts };
}

export const EXTEND_ERRORS = {
  inactive: "Keep-awake is off: there is nothing to extend (turn it on instead).",
  indefinite: "Keep-awake is on until turned off: there is no deadline to extend.",
  notPositive: "The extension must be greater than 0.",
} as const;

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

const TICK_MS = 1000;

// One per window: follows "keep-awake-changed" for its owner.
export class KeepAwakeClient {
  private state: KeepAwakeState = INACTIVE;
  private readonly listeners = new Set<Listener>();
  private unlisten: Promise<() => Promise<void>> | null = null;
  private prefsStore: StoreHandle<KeepAwakePrefs> | null = null;
  // Moves with every start and stop: an answer older than it is not applied.
  private generation = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;
  private shownMinutes = -1;

  constructor(private readonly now: () => number = () => Date.now()) {}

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
    const generation = this.generation;
    try {
      const answered = stateFromStatus(await keepAwakeStatus(KEEPAWAKE_OWNER), this.now());
      if (generation === this.generation) this.set(mergeStatus(this.state, answered));
    } catch (error) {
      log.warn(`status: ${describeError(error)}`);
    }
  }

  prefs(): Promise<KeepAwakePrefs> {
    this.prefsStore ??= createStore<KeepAwakePrefs>("keepawake.config", KEEPAWAKE_PREFS_DEFAULTS);
    return this.prefsStore.load();
  }

  prefsHandle(): StoreHandle<KeepAwakePrefs> {
    this.prefsStore ??= createStore<KeepAwakePrefs>("keepawake.config", KEEPAWAKE_PREFS_DEFAULTS);
    return this.prefsStore;
  }

  // `screensMinutes` null takes the stored screens setting.
  async start(seconds: number | null, screensMinutes: number | null = null): Promise<void> {
    const prefs = await this.prefs();
    await this.startWith(seconds, screensMinutes ?? validScreensIdleMin(prefs.screensIdleMin), holdOptsFrom(prefs), seconds === null ? null : seconds * 1000);
  }

  // Optimistic: the new state shows at once and goes back if the back end refuses it.
  async startWith(seconds: number | null, screensIdleMin: number | null, opts: HoldOpts, totalMs: number | null): Promise<void> {
    const previous = this.state;
    const generation = ++this.generation;
    const now = this.now();
    this.set({
      active: true,
      until: seconds === null ? null : now + seconds * 1000,
      remainingMs: seconds === null ? 0 : seconds * 1000,
      suspended: false,
      screensIdleMin,
      whileProcess: opts.whileProcess,
      unavailable: false,
      totalMs,
      opts,
    });
    try {
      await keepAwakeOn(KEEPAWAKE_OWNER, seconds, screensIdleMin, opts);
    } catch (error) {
      if (generation === this.generation) this.set(previous);
      throw error;
    }
    await this.refresh();
  }

  async stop(): Promise<void> {
    ++this.generation;
    this.set(INACTIVE);
    await keepAwakeOff(KEEPAWAKE_OWNER);
    await this.refresh();
  }

  private remainingSeconds(): number | null {
    if (this.state.until === null) return null;
    return Math.max(1, Math.ceil((this.state.until - this.now()) / 1000));
  }

  // Only while active: the same window with new screens and options.
  async updateOptions(screensIdleMin: number | null, opts: HoldOpts): Promise<void> {
    if (!this.state.active) return;
    await this.startWith(this.remainingSeconds(), screensIdleMin, { ...opts, whileProcess: this.state.whileProcess }, this.state.totalMs);
  }

  async extend(deltaSeconds: number, fallbackOpts?: HoldOpts): Promise<void> {
    if (!this.state.active) throw new Error(EXTEND_ERRORS.inactive);
    if (this.state.until === null) throw new Error(EXTEND_ERRORS.indefinite);
    if (typeof deltaSeconds !== "number" || !Number.isFinite(deltaSeconds) || deltaSeconds <= 0) throw new Error(EXTEND_ERRORS.notPositive);
    const delta = Math.round(deltaSeconds);
    const seconds = Math.max(0, Math.ceil((this.state.until - this.now()) / 1000)) + delta;
    const totalMs = this.state.totalMs === null ? seconds * 1000 : this.state.totalMs + delta * 1000;
    const base = this.state.opts ?? fallbackOpts ?? holdOptsFrom(await this.prefs());
    await this.startWith(seconds, this.state.screensIdleMin, { ...base, whileProcess: this.state.whileProcess }, totalMs);
  }

  async makeIndefinite(opts?: HoldOpts): Promise<void> {
    if (!this.state.active) return;
    const base = this.state.opts ?? opts ?? holdOptsFrom(await this.prefs());
    await this.startWith(null, this.state.screensIdleMin, { ...base, whileProcess: this.state.whileProcess }, null);
  }

  // The hold of the previous run, or the automatic one; once per process.
  async restore(): Promise<void> {
    try {
      const boot = await keepAwakeBoot();
      if (!boot.first) return;
      const [prefs, device] = await Promise.all([this.prefs(), deviceStore().load()]);
      const plan = restorePlan(boot, this.now(), device.keepAwakeAutoStart === true, prefs);
      if (!plan) return;
      await this.startWith(plan.seconds, plan.screensIdleMin, plan.opts, plan.seconds === null ? null : plan.seconds * 1000);
    } catch (error) {
      log.warn(`boot: ${describeError(error)}`);
    }
  }

  private set(state: KeepAwakeState): void {
    this.state = state;
    this.shownMinutes = state.until === null ? -1 : Math.ceil(Math.max(0, state.until - this.now()) / 60_000);
    this.tick();
    for (const listener of this.listeners) listener(state);
  }

  // While a deadline runs: the remaining minutes as they change, and the end.
  private tick(): void {
    const running = this.state.active && this.state.until !== null;
    if (!running) {
      if (this.ticker !== null) clearInterval(this.ticker);
      this.ticker = null;
      return;
    }
    this.ticker ??= setInterval(() => {
      const until = this.state.until;
      if (!this.state.active || until === null) return this.tick();
      const left = until - this.now();
      if (left <= 0) {
        this.set(INACTIVE);
        return;
      }
      const minutes = Math.ceil(left / 60_000);
      if (minutes !== this.shownMinutes) this.set({ ...this.state, remainingMs: left });
    }, TICK_MS);
  }
}

let client: KeepAwakeClient | null = null;

export function keepAwakeClient(): KeepAwakeClient {
  client ??= new KeepAwakeClient();
  return client;
}
