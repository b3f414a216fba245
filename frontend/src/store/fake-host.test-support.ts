import type { HostStoreLike, StoreClientDeps } from "./handles";

// An in-memory host store service shared by several windows' clients: files
// by path, one cached store per path, change events queued until delivered.

type ChangeHandler = (change: { exists: boolean; value: unknown }) => void;

interface Shared {
  contents: Record<string, unknown>;
}

interface Subscription {
  window: string;
  key: string;
  handler: ChangeHandler;
}

export class FakeHost {
  readonly files = new Map<string, Record<string, unknown>>();
  readonly corrupt = new Set<string>();
  readonly quarantined: string[] = [];
  readonly saves: string[] = [];
  failSaves = false;
  // Paths whose saves fail.
  readonly failingSaves = new Set<string>();
  private readonly shared = new Map<string, Shared>();
  private readonly subscriptions = new Map<string, Set<Subscription>>();
  private queue: (() => void)[] = [];
  // Deliver change events at once instead of on flush().
  immediate = true;

  private storeOf(path: string): Shared {
    let shared = this.shared.get(path);
    if (shared === undefined) {
      const file = this.corrupt.has(path) ? {} : (this.files.get(path) ?? {});
      shared = { contents: structuredClone(file) };
      this.shared.set(path, shared);
    }
    return shared;
  }

  private emit(path: string, key: string): void {
    const shared = this.storeOf(path);
    const exists = Object.prototype.hasOwnProperty.call(shared.contents, key);
    const value = structuredClone(shared.contents[key]);
    for (const subscription of this.subscriptions.get(path) ?? []) {
      if (subscription.key !== key) continue;
      const deliver = () => subscription.handler({ exists, value });
      if (this.immediate) deliver();
      else this.queue.push(deliver);
    }
  }

  // Delivers the queued change events, oldest first, or only those `pick` selects.
  flush(pick?: (index: number) => boolean): void {
    const queue = this.queue;
    this.queue = [];
    queue.forEach((deliver, index) => {
      if (pick === undefined || pick(index)) deliver();
      else this.queue.push(deliver);
    });
  }

  queued(): number {
    return this.queue.length;
  }

  writeFile(path: string, data: unknown): void {
    this.files.set(path, { data });
    this.shared.delete(path);
  }

  fileData(path: string): unknown {
    return this.files.get(path)?.data;
  }

  deps(window: string, overrides: Partial<StoreClientDeps> = {}): StoreClientDeps & { lines: string[] } {
    const lines: string[] = [];
    let clock = 1_000;
    return {
      lines,
      loadStore: async (path) => this.open(window, path),
      quarantine: async (path) => {
        if (!this.corrupt.has(path)) return false;
        this.corrupt.delete(path);
        this.quarantined.push(path);
        return true;
      },
      isPrivateSession: () => false,
      log: { info: (message) => lines.push(message), warn: (message) => lines.push(message) },
      console: { warn: () => {} },
      now: () => (clock += 1_000),
      saveAll: async (stores) => {
        const failing = stores.find((store) => this.failSaves || this.failingSaves.has(store.path));
        if (failing) throw `${failing.path}: disk full`;
        for (const store of stores) await store.save();
      },
      ...overrides,
    };
  }

  private open(window: string, path: string): HostStoreLike {
    // eslint-disable-next-line @typescript-eslint/no-this-alias -- the returned object's own methods need the fake host, not themselves.
    const host = this;
    return {
      path,
      async get<T>(key: string): Promise<[T | null, boolean]> {
        const contents = host.storeOf(path).contents;
        if (!Object.prototype.hasOwnProperty.call(contents, key)) return [null, false];
        return [structuredClone(contents[key]) as T, true];
      },
      async set(key, value) {
        host.storeOf(path).contents[key] = structuredClone(value);
        host.emit(path, key);
      },
      async delete(key) {
        const contents = host.storeOf(path).contents;
        const had = Object.prototype.hasOwnProperty.call(contents, key);
        delete contents[key];
        if (had) host.emit(path, key);
        return had;
      },
      async save() {
        if (host.failSaves || host.failingSaves.has(path)) throw "disk full";
        host.saves.push(path);
        host.files.set(path, structuredClone(host.storeOf(path).contents));
        // The written file parses: nothing of the damaged one is left to set aside.
        host.corrupt.delete(path);
      },
      async reload() {
        host.storeOf(path).contents = structuredClone(host.files.get(path) ?? {});
        host.emit(path, "data");
      },
      async close() {},
      async onKeyChange(key, handler) {
        const subscription: Subscription = { window, key, handler };
        let set = host.subscriptions.get(path);
        if (set === undefined) host.subscriptions.set(path, (set = new Set()));
        set.add(subscription);
        return () => set.delete(subscription);
      },
    };
  }
}

// Lets every pending promise continuation run.
export async function settle(): Promise<void> {
  for (let round = 0; round < 20; round += 1) await Promise.resolve();
}
