// The stores a client hands out: in memory for a private session, or kept
// in a host store file, each in step with the file and with other windows.
import { useSyncExternalStore } from "react";
import { errorText } from "../log";
import { firstFramePainted } from "../lib/first-frame";
import { canonical, overlay } from "./canonical";
import { isRecordedStore, type StoreUndo, type UndoRegistry } from "./undo";
import type { HostStoreLike, StoreClientDeps, StoreHandle, StoreKind, StoreScope, StoreSeed } from "./handles";

const ECHO_LIMIT = 32;
const RELOAD_WAIT_ROUNDS = 5;

// What a store needs of the client that made it.
export interface StoreOwner {
  readonly deps: StoreClientDeps;
  readonly undoRegistry: UndoRegistry;
  addReloadHook(owner: object, hook: () => Promise<void>): () => void;
  addResetHook(owner: object, hook: () => Promise<void>): () => void;
  seedsSettled(): Promise<void>;
  takeSeed(name: string, scope: StoreScope): StoreSeed | undefined;
  knownPathOf(name: string, scope: StoreScope): string | null;
  defaultPathOf(name: string): string;
  pathOf(name: string, scope: StoreScope): Promise<string>;
  noteSetAside(path: string): void;
  localWrite(name: string): void;
  trackPendingWrite<W>(write: Promise<W>): Promise<W>;
}

type Listener<T> = (value: T) => void;

export abstract class BaseStore<T extends object> implements StoreHandle<T> {
  protected value: T;
  protected readonly listeners = new Set<Listener<T>>();
  protected undo: StoreUndo | null = null;

  constructor(
    protected readonly client: StoreOwner,
    readonly name: string,
    protected readonly defaults: T,
  ) {
    this.value = defaults;
    if (isRecordedStore(name)) {
      this.undo = client.undoRegistry.register(name, {
        current: () => this.value,
        write: (value) => this.writeValue(() => value as T, false),
      });
    }
  }

  // Stable for React: a new function each render would resubscribe each time.
  private readonly subscribeView = (notify: () => void) => this.subscribe(() => notify());
  private readonly snapshot = () => this.value;

  // eslint-disable-next-line react-hooks/rules-of-hooks -- `use` is the store's hook: components call it at their top level like any other.
  use = (): T => useSyncExternalStore(this.subscribeView, this.snapshot);

  get(): T {
    return this.value;
  }

  set(patch: Partial<T>): Promise<void> {
    return this.writeValue((current) => ({ ...current, ...patch }), true);
  }

  mutate(change: (current: T) => T): Promise<void> {
    return this.writeValue(change, true);
  }

  setSaved(patch: Partial<T>): Promise<void> {
    return this.writeValue((current) => ({ ...current, ...patch }), true, true);
  }

  subscribe(listener: Listener<T>): () => void {
    this.listeners.add(listener);
    void this.open();
    return () => {
      this.listeners.delete(listener);
    };
  }

  protected notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(this.value);
      } catch (error) {
        this.client.deps.console.warn(`[storage] listener of ${this.name} failed:`, error);
      }
    }
  }

  protected record(before: T, after: T): void {
    this.undo?.record(before, after);
  }

  dispose(): void {
    this.undo?.dispose();
    this.undo = null;
  }

  abstract ready(): boolean;
  abstract load(): Promise<T>;
  protected abstract open(): Promise<unknown>;
  protected abstract writeValue(change: (current: T) => T, record: boolean, strict?: boolean): Promise<void>;
}

export class MemoryStore<T extends object> extends BaseStore<T> {
  ready(): boolean {
    return true;
  }
  load(): Promise<T> {
    return Promise.resolve(this.value);
  }
  protected open(): Promise<unknown> {
    return Promise.resolve();
  }
  protected writeValue(change: (current: T) => T, record: boolean): Promise<void> {
    const before = this.value;
    const next = change(before);
    if (canonical(next) !== canonical(before)) {
      if (record) this.record(before, next);
      this.value = next;
      this.notify();
    }
    return Promise.resolve();
  }
}

interface OpenedFile {
  host: HostStoreLike;
  unsubscribe: () => void;
  data: [unknown, boolean];
  release(): void;
}

export class PersistentStore<T extends object> extends BaseStore<T> {
  private host: HostStoreLike | null = null;
  private pendingOpen: Promise<HostStoreLike | null> | null = null;
  private isReady = false;
  // Shown from the boot's read of its file: the file opens after the first frame.
  private seeded = false;
  private exists = false;
  private disposed = false;
  private failed = false;
  private generation = 0;
  // The damaged-file check of an absent file's open; writes wait for it.
  private checked: Promise<void> = Promise.resolve();
  private unsubscribe: (() => void) | null = null;
  private echoes: string[] = [];
  private readonly writes = new Set<Promise<unknown>>();
  private readonly unregister: (() => void)[] = [];

  constructor(
    client: StoreOwner,
    name: string,
    defaults: T,
    readonly scope: StoreScope,
    readonly kind: StoreKind | undefined,
  ) {
    super(client, name, defaults);
    this.unregister.push(client.addReloadHook(this, () => this.reload()));
    if (scope === "profile") this.unregister.push(client.addResetHook(this, () => this.reset()));
  }

  ready(): boolean {
    return this.isReady;
  }

  async load(): Promise<T> {
    const opening = this.open();
    await this.client.seedsSettled();
    if (!this.seeded) await opening;
    return this.value;
  }

  // The boot's read of this store's file, when it made one: the value shows
  // at once, and the file's open (its ids, its change events, its own read,
  // which wins) waits for the first frame.
  private adoptSeed(): void {
    if (this.isReady) return;
    const seed = this.client.takeSeed(this.name, this.scope);
    if (seed === undefined) return;
    this.seeded = true;
    this.applyOutside(seed.present ? seed.data : undefined);
  }

  protected open(): Promise<HostStoreLike | null> {
    if (this.host !== null) return Promise.resolve(this.host);
    if (this.failed || this.disposed) return Promise.resolve(null);
    if (this.pendingOpen !== null) return this.pendingOpen;
    const self: { promise: Promise<HostStoreLike | null> | null } = { promise: null };
    const start = this.client.seedsSettled().then(() => {
      this.adoptSeed();
      return this.seeded ? firstFramePainted() : undefined;
    });
    const pending = start
      .then(() => this.openFresh(self))
      .finally(() => {
        if (this.pendingOpen === pending) this.pendingOpen = null;
      });
    self.promise = pending;
    this.pendingOpen = pending;
    return pending;
  }

  // An open outlived by a profile reset joins the reset's own open, if there
  // is one, instead of racing it.
  private async openFresh(self: { promise: Promise<HostStoreLike | null> | null }): Promise<HostStoreLike | null> {
    for (;;) {
      if (this.pendingOpen !== null && self.promise !== null && this.pendingOpen !== self.promise) return this.pendingOpen;
      const generation = this.generation;
      let path = this.name;
      let host: HostStoreLike | null = null;
      let unsubscribe: (() => void) | null = null;
      try {
        // While the active profile is still being read, the default
        // profile's file (the usual answer) is opened and read beside it.
        const known = this.client.knownPathOf(this.name, this.scope);
        const guess = known === null ? this.client.defaultPathOf(this.name) : null;
        let early = guess === null ? null : this.openAt(guess, generation);
        // Its failure is met where its answer is used, or not at all.
        early?.catch(() => {});
        path = known ?? (await this.client.pathOf(this.name, this.scope));
        if (early !== null && (path !== guess || generation !== this.generation)) {
          void early.then(
            (opened) => opened.release(),
            () => {},
          );
          early = null;
        }
        if (generation !== this.generation) continue;
        const opened = await (early ?? this.openAt(path, generation));
        host = opened.host;
        unsubscribe = opened.unsubscribe;
        if (this.disposed) {
          opened.release();
          return null;
        }
        if (generation !== this.generation) {
          opened.release();
          continue;
        }
        const [data, present] = opened.data;
        this.host = host;
        this.unsubscribe = unsubscribe;
        // A damaged file is set aside (the back end logs where) once the
        // first frame is painted; the store starts from its defaults
        // meanwhile, and its writes wait for that check, so none replaces
        // the damaged file before it is moved.
        if (!present) this.checked = firstFramePainted().then(() => this.setAsideIfDamaged(path));
        this.applyOutside(present ? data : undefined);
        return host;
      } catch (error) {
        unsubscribe?.();
        if (host !== null) void host.close().catch(() => {});
        if (generation !== this.generation) continue;
        this.client.deps.console.warn(`[storage] falling back to defaults for ${path}:`, error);
        this.client.deps.log.warn(`no pude abrir ${path}, sigo en memoria con los defaults: ${errorText(error)}`);
        this.failed = true;
        if (!this.isReady) {
          this.isReady = true;
          this.value = this.defaults;
          this.notify();
        }
        return null;
      }
    }
  }

  private async setAsideIfDamaged(path: string): Promise<void> {
    if (await this.client.deps.quarantine(path).catch(() => false)) this.client.noteSetAside(path);
  }

  // Opens the file at `path`, follows its changes and reads it; `release`
  // undoes both when the answer is not used.
  private async openAt(path: string, generation: number): Promise<OpenedFile> {
    const host = await this.client.deps.loadStore(path, { autoSave: false, defaults: {} });
    let unsubscribe: (() => void) | null = null;
    let released = false;
    const release = () => {
      released = true;
      unsubscribe?.();
      void host.close().catch(() => {});
    };
    try {
      unsubscribe = await host.onKeyChange("data", (change) => {
        if (released || generation !== this.generation || this.disposed) return;
        this.applyOutside(change.exists ? change.value : undefined);
      });
      return { host, unsubscribe, data: await host.get("data"), release };
    } catch (error) {
      release();
      throw error;
    }
  }

  // A value read at open, by reload or from a change event.
  private applyOutside(stored: unknown): void {
    if (stored !== undefined) this.exists = true;
    const next = overlay(this.defaults, stored);
    const form = canonical(next);
    if (this.isReady) {
      const echo = this.echoes.indexOf(form);
      if (echo >= 0) {
        this.echoes.splice(0, echo + 1);
        return;
      }
      if (form === canonical(this.value)) return;
    }
    this.undo?.clear();
    this.value = next;
    this.isReady = true;
    this.notify();
  }

  protected writeValue(change: (current: T) => T, record: boolean, strict = false): Promise<void> {
    const write = this.persist(change, record, strict);
    this.writes.add(write);
    void write.finally(() => this.writes.delete(write)).catch(() => {});
    this.client.trackPendingWrite(write);
    return write;
  }

  private async persist(change: (current: T) => T, record: boolean, strict: boolean): Promise<void> {
    await this.open();
    await this.checked;
    const before = this.value;
    const next = change(before);
    const form = canonical(next);
    const changed = form !== canonical(before);
    if (this.exists && !changed) return;
    if (!this.exists && form === canonical(this.defaults)) {
      // A store never changed from its defaults has no file.
      if (changed) {
        if (record) this.record(before, next);
        this.value = next;
        this.notify();
      }
      return;
    }
    if (changed && record) this.record(before, next);
    this.value = next;
    const host = this.host;
    let saved = false;
    let failure: unknown = "el archivo no está abierto";
    if (host !== null) {
      this.echoes.push(form);
      if (this.echoes.length > ECHO_LIMIT) this.echoes.splice(0, this.echoes.length - ECHO_LIMIT);
      let setDone = false;
      try {
        await host.set("data", next);
        setDone = true;
        await host.save();
        this.exists = true;
        saved = true;
      } catch (error) {
        if (!setDone) {
          const index = this.echoes.lastIndexOf(form);
          if (index >= 0) this.echoes.splice(index, 1);
        }
        failure = error;
        this.client.deps.console.warn(`[storage] persist failed for ${host.path}:`, error);
        this.client.deps.log.warn(`no pude guardar ${host.path} (la UI sigue con el valor en memoria): ${errorText(error)}`);
      }
    }
    if (strict && !saved) {
      if (canonical(this.value) === form) this.value = before;
      this.notify();
      throw failure;
    }
    this.notify();
    if (saved && this.kind !== "cache") this.client.localWrite(this.name);
  }

  private async reload(): Promise<void> {
    if (this.host === null) return;
    const generation = this.generation;
    for (let round = 0; round < RELOAD_WAIT_ROUNDS && this.writes.size > 0; round += 1) {
      await Promise.allSettled([...this.writes]);
    }
    const host = this.host;
    if (generation !== this.generation || this.disposed || host === null) return;
    await host.reload().catch(() => {});
    const [data, present] = await host.get("data");
    if (generation !== this.generation || this.disposed || this.host !== host) return;
    this.applyOutside(present ? data : undefined);
  }

  // The active profile changed: open again under its folder.
  private async reset(): Promise<void> {
    this.generation += 1;
    this.unsubscribe?.();
    this.unsubscribe = null;
    const old = this.host;
    this.host = null;
    this.pendingOpen = null;
    if (old !== null) void old.close().catch(() => {});
    this.isReady = false;
    this.seeded = false;
    this.exists = false;
    this.failed = false;
    this.echoes = [];
    this.value = this.defaults;
    await this.open();
  }

  override dispose(): void {
    this.disposed = true;
    this.unsubscribe?.();
    this.unsubscribe = null;
    for (const unregister of this.unregister.splice(0)) unregister();
    super.dispose();
  }
}
