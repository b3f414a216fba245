// Commits a widget puts off for a few seconds (an instance removed, an undo
// window) that a profile switch must still carry out before it moves the stores.

export type Commit = () => unknown;

export interface DeferredTimers {
  set(run: () => void, delayMs: number): unknown;
  clear(handle: unknown): void;
}

interface Entry {
  commit: Commit;
  timer: unknown;
}

export const DEFAULT_COMMIT_DELAY_MS = 8000;

export class DeferredCommits {
  private readonly timers: DeferredTimers;
  private readonly entries = new Map<string, Entry>();

  constructor(timers: DeferredTimers) {
    this.timers = timers;
  }

  // The answer cancels this entry while it is still the pending one, and says
  // whether it did.
  schedule(key: string, commit: Commit, delayMs = DEFAULT_COMMIT_DELAY_MS): () => boolean {
    if (this.entries.has(key)) void this.run(key);
    const entry: Entry = { commit, timer: null };
    entry.timer = this.timers.set(() => void this.run(key, entry), delayMs);
    this.entries.set(key, entry);
    return () => {
      if (this.entries.get(key) !== entry) return false;
      this.timers.clear(entry.timer);
      this.entries.delete(key);
      return true;
    };
  }

  commitNow(key: string): Promise<void> {
    return this.run(key);
  }

  hasPending(key: string): boolean {
    return this.entries.has(key);
  }

  async flushAll(): Promise<void> {
    await Promise.all([...this.entries.keys()].map((key) => this.run(key)));
  }

  // A failed commit is ignored: the entry is gone either way.
  private async run(key: string, only?: Entry): Promise<void> {
    const entry = this.entries.get(key);
    if (entry === undefined || (only !== undefined && entry !== only)) return;
    this.entries.delete(key);
    this.timers.clear(entry.timer);
    try {
      await entry.commit();
    } catch {
      // ignored by design
    }
  }
}

export const deferredCommits = new DeferredCommits({
  set: (run, delayMs) => setTimeout(run, delayMs),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});
