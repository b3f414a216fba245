import type { EventHandler, UnlistenFn } from "../host/events";

// The flush handshake of a profile switch: the switching window announces the
// switch and every other window writes what it holds back, then acknowledges.

export const PROFILE_WILL_CHANGE = "profile-will-change";
export const PROFILE_FLUSH_ACK = "profile-flush-ack";
export const FLUSH_WAIT_MS = 2000;

export type FlushHook = () => unknown;

export interface FlushDeps {
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  emit(event: string, payload: unknown): Promise<void>;
  awaitPendingWrites(): Promise<void>;
  label(): string;
  setTimer(run: () => void, delayMs: number): unknown;
  clearTimer(handle: unknown): void;
}

export class FlushHandshake {
  private readonly deps: FlushDeps;
  private readonly hooks = new Set<FlushHook>();
  private answering: Promise<UnlistenFn> | null = null;

  constructor(deps: FlushDeps) {
    this.deps = deps;
  }

  // Widgets with debounced drafts register a hook that writes the draft at once.
  registerFlushHook(hook: FlushHook): () => void {
    const entry: FlushHook = () => hook();
    this.hooks.add(entry);
    return () => {
      this.hooks.delete(entry);
    };
  }

  // Runs every hook (one failing does not stop the others) and waits for the
  // writes in flight; never rejects.
  async flushLocal(): Promise<void> {
    await Promise.allSettled([...this.hooks].map(async (hook) => hook()));
    await this.deps.awaitPendingWrites().catch(() => {});
  }

  // The acknowledgement goes out even when a hook failed, so the requester
  // waits the full time only for windows that are gone or hung.
  answerFlushRequests(): Promise<UnlistenFn> {
    this.answering ??= this.deps.listen(PROFILE_WILL_CHANGE, () => {
      void this.flushLocal().then(() => this.deps.emit(PROFILE_FLUSH_ACK, { label: this.deps.label() }).catch(() => {}));
    });
    return this.answering;
  }

  // Answers the labels that did not acknowledge within FLUSH_WAIT_MS. The
  // subscription stands before the announcement, so no answer is missed.
  async requestFlush(labels: readonly string[]): Promise<string[]> {
    const waiting = new Set(labels);
    if (waiting.size === 0) return [];
    let finish!: () => void;
    const settled = new Promise<void>((resolve) => {
      finish = resolve;
    });
    const unlisten = await this.deps.listen<{ label?: unknown }>(PROFILE_FLUSH_ACK, (event) => {
      const label = event.payload?.label;
      if (typeof label === "string" && waiting.delete(label) && waiting.size === 0) finish();
    });
    const timer = this.deps.setTimer(finish, FLUSH_WAIT_MS);
    try {
      await this.deps.emit(PROFILE_WILL_CHANGE, {});
      await settled;
    } finally {
      this.deps.clearTimer(timer);
      await unlisten().catch(() => {});
    }
    return labels.filter((label) => waiting.has(label));
  }
}
