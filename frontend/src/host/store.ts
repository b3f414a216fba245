import { invoke as bridgeInvoke, type Invoke } from "./invoke";
import { eventsConnected, listen as bridgeListen, type EventHandler, type ListenOptions, type UnlistenFn } from "./events";

// The host's key-value store service: files under the application folder,
// opened per window as resource ids.

export const STORE_CHANGE_EVENT = "store://change";

export interface StoreChange {
  path: string;
  resourceId: number;
  key: string;
  exists: boolean;
  value: unknown;
}

export interface StoreLoadOptions {
  autoSave?: boolean;
  defaults?: Record<string, unknown>;
}

export type KeyChangeHandler = (change: { exists: boolean; value: unknown }) => void;

export interface StoreBridgeDeps {
  invoke: Invoke;
  // Settles once the page's event socket stands.
  connected: () => Promise<void>;
  listen: <T>(event: string, handler: EventHandler<T>, options?: ListenOptions) => Promise<UnlistenFn>;
}

// One host store as this window holds it.
export class HostStore {
  constructor(
    private readonly bridge: StoreBridge,
    readonly rid: number,
    readonly path: string,
  ) {}

  private call<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.bridge.deps.invoke<T>(`plugin:store|${op}`, { rid: this.rid, ...args });
  }

  get<T = unknown>(key: string): Promise<[T | null, boolean]> {
    return this.call<[T | null, boolean]>("get", { key });
  }
  set(key: string, value: unknown): Promise<void> {
    return this.call<null>("set", { key, value }).then(() => undefined);
  }
  delete(key: string): Promise<boolean> {
    return this.call<boolean>("delete", { key });
  }
  has(key: string): Promise<boolean> {
    return this.call<boolean>("has", { key });
  }
  keys(): Promise<string[]> {
    return this.call<string[]>("keys");
  }
  values(): Promise<unknown[]> {
    return this.call<unknown[]>("values");
  }
  entries(): Promise<[string, unknown][]> {
    return this.call<[string, unknown][]>("entries");
  }
  length(): Promise<number> {
    return this.call<number>("length");
  }
  clear(): Promise<void> {
    return this.call<null>("clear").then(() => undefined);
  }
  reset(): Promise<void> {
    return this.call<null>("reset").then(() => undefined);
  }
  save(): Promise<void> {
    return this.call<null>("save").then(() => undefined);
  }
  reload(): Promise<void> {
    return this.call<null>("reload").then(() => undefined);
  }
  close(): Promise<void> {
    return this.bridge.deps.invoke<null>("plugin:resources|close", { rid: this.rid }).then(() => undefined);
  }
  // Changes of one key of this store, this window's own writes included.
  onKeyChange(key: string, handler: KeyChangeHandler): Promise<() => void> {
    return this.bridge.onChange(this.rid, key, handler);
  }
}

interface Subscription {
  rid: number;
  key: string;
  handler: KeyChangeHandler;
}

// One event listener per page serves every store's subscriptions. The host
// drops a window's store ids when a new page opens its event socket (a
// reconnect of this page keeps them), so a store is only loaded once that
// listener stands (and the socket with it).
export class StoreBridge {
  private listening: Promise<void> | null = null;
  private readonly subscriptions = new Set<Subscription>();

  constructor(readonly deps: StoreBridgeDeps) {}

  private ensureListening(): Promise<void> {
    this.listening ??= this.deps
      // The first frame waits for the stores, so their listener is never held.
      .listen<StoreChange>(STORE_CHANGE_EVENT, (record) => this.dispatch(record.payload), { unheld: true })
      .then(() => undefined)
      .catch((error: unknown) => {
        this.listening = null;
        throw error;
      });
    return this.listening;
  }

  private dispatch(change: StoreChange): void {
    if (change === null || typeof change !== "object") return;
    for (const subscription of [...this.subscriptions]) {
      if (subscription.rid !== change.resourceId || subscription.key !== change.key) continue;
      subscription.handler({ exists: change.exists === true, value: change.value });
    }
  }

  // The store is opened beside the listener's registration, once the socket
  // stands; its data is read (get) only after both.
  async load(path: string, options: StoreLoadOptions = {}): Promise<HostStore> {
    const listening = this.ensureListening();
    await this.deps.connected();
    const loading = this.deps.invoke<number>("plugin:store|load", {
      path,
      options: { autoSave: options.autoSave ?? false, defaults: options.defaults ?? {} },
    });
    let rid: number;
    try {
      [rid] = await Promise.all([loading, listening]);
    } catch (error) {
      void loading.then((id) => this.deps.invoke("plugin:resources|close", { rid: id })).catch(() => undefined);
      throw error;
    }
    return new HostStore(this, rid, path);
  }

  async onChange(rid: number, key: string, handler: KeyChangeHandler): Promise<() => void> {
    await this.ensureListening();
    const subscription: Subscription = { rid, key, handler };
    this.subscriptions.add(subscription);
    return () => {
      this.subscriptions.delete(subscription);
    };
  }
}

let bridge: StoreBridge | null = null;

function storeBridge(): StoreBridge {
  bridge ??= new StoreBridge({ invoke: bridgeInvoke, listen: bridgeListen, connected: eventsConnected });
  return bridge;
}

// Opens the store file at `path` (relative to the application folder).
export function loadStore(path: string, options?: StoreLoadOptions): Promise<HostStore> {
  return storeBridge().load(path, options);
}

// Sets the store file at `path` (relative to the application folder) aside
// as "<name>.corrupt-<ms>" when it exists but does not parse; answers whether
// it did.
export function storeQuarantineIfCorrupt(path: string): Promise<boolean> {
  return bridgeInvoke<boolean>("store_quarantine_if_corrupt", { path });
}

// Writes the stores together, every one or none (see StoreService::save_all).
export function saveStoresTogether(stores: readonly { rid: number }[]): Promise<void> {
  return bridgeInvoke<null>("plugin:store|save_all", { rids: stores.map((store) => store.rid) }).then(() => undefined);
}
