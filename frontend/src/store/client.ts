import { useSyncExternalStore } from "react";
import { errorText } from "../log";
import { afterFirstFrame, firstFramePainted } from "../lib/first-frame";
import { DEFAULT_PROFILE_ID, isWellFormedProfileId } from "../lib/profile-ids";
import { profileStoreFolder } from "../lib/profile-trash";
import { canonical, isRecord, overlay, type StoreValue } from "./canonical";
import { isRecordedStore, UndoRegistry, type StoreUndo } from "./undo";

// The store client: one handle per named store, kept in a file of the
// configuration folder or of the active profile's folder, in memory where it
// must not be written, and in step with every other window through the host's
// change events.

export const FRAME_STORES: readonly string[] = ["app.config", "device", "profiles", "legal", "firstrun"];
const NOT_IMPORTABLE = new Set([...FRAME_STORES, "layout", "usage", "catalog-cache", "telemetry-outbox", "floats"]);
const ECHO_LIMIT = 32;
const RELOAD_WAIT_ROUNDS = 5;
const DEFAULT_CACHE_MAX = 24;

export type StoreScope = "profile" | "global";
export type StoreKind = "view" | "cache";

export interface StoreOptions {
  scope?: StoreScope;
  kind?: StoreKind;
}

export interface StoreHandle<T extends object> {
  readonly name: string;
  // The current value; re-renders the calling component on change.
  use(): T;
  get(): T;
  set(patch: Partial<T>): Promise<void>;
  mutate(change: (current: T) => T): Promise<void>;
  // Like set, but rejects when the file could not be saved, leaving the
  // value as it was.
  setSaved(patch: Partial<T>): Promise<void>;
  // Whether a value was adopted yet.
  ready(): boolean;
  load(): Promise<T>;
  // Opens the store; answers the unsubscribe function.
  subscribe(listener: (value: T) => void): () => void;
  dispose(): void;
}

// What the client needs of one host store.
export interface HostStoreLike {
  readonly path: string;
  get<T = unknown>(key: string): Promise<[T | null, boolean]>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
  reload(): Promise<void>;
  close(): Promise<void>;
  onKeyChange(key: string, handler: (change: { exists: boolean; value: unknown }) => void): Promise<() => void>;
}

export interface StoreClientDeps {
  loadStore(path: string, options: { autoSave: boolean; defaults: Record<string, unknown> }): Promise<HostStoreLike>;
  quarantine(path: string): Promise<boolean>;
  isPrivateSession(): boolean;
  // Lines under the tag "storage".
  log: { info(message: string): void; warn(message: string): void };
  console: { warn(...data: unknown[]): void };
  now(): number;
  // Writes the stores together: every one or, when one cannot be written,
  // none (the error names it). Without it an import saves one by one.
  saveAll?(stores: readonly HostStoreLike[]): Promise<void>;
}

// A store file as the boot read it, before its store opened.
export interface StoreSeed {
  data: unknown;
  present: boolean;
}

// Answers whether the user was told.
export type SetAsideListener = (path: string) => boolean;

export function cacheStoreName(name: string): string {
  const trimmed = name.trim();
  return trimmed.endsWith(".cache") ? trimmed : `${trimmed}.cache`;
}

export function isCacheStoreName(name: string): boolean {
  return name.trim().endsWith(".cache");
}

export function fullStoreName(name: string, kind?: StoreKind): string {
  if (kind === "cache") return cacheStoreName(name);
  if (kind === "view") return name.endsWith(".view") ? name : `${name}.view`;
  return name;
}

// ---- caches ---------------------------------------------------------------

export interface CacheEntry<V = unknown> {
  v: V;
  at: number;
}
export type CacheEntries<V = unknown> = Record<string, CacheEntry<V>>;

export function isFreshCacheEntry(entry: CacheEntry | null | undefined, ttlMs: number, now: number): boolean {
  if (entry === null || entry === undefined) return false;
  if (entry.at > now) return false;
  return ttlMs <= 0 || now - entry.at <= ttlMs;
}

export function putCacheEntry<V>(entries: CacheEntries<V>, key: string, value: V, at: number, max: number): CacheEntries<V> {
  const next: CacheEntries<V> = { ...entries, [key]: { v: value, at } };
  const keys = Object.keys(next);
  if (max > 0 && keys.length > max) {
    const oldest = keys
      .map((name, index) => ({ name, index, at: next[name]!.at }))
      .sort((a, b) => a.at - b.at || a.index - b.index)
      .slice(0, keys.length - max);
    for (const { name } of oldest) delete next[name];
  }
  return next;
}

export function removeCacheEntry<V>(entries: CacheEntries<V>, key: string): CacheEntries<V> {
  if (!Object.prototype.hasOwnProperty.call(entries, key)) return entries;
  const next = { ...entries };
  delete next[key];
  return next;
}

// ---- stores -----------------------------------------------------------------

type Listener<T> = (value: T) => void;

abstract class BaseStore<T extends object> implements StoreHandle<T> {
  protected value: T;
  protected readonly listeners = new Set<Listener<T>>();
  protected undo: StoreUndo | null = null;

  constructor(
    protected readonly client: StoreClient,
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

class MemoryStore<T extends object> extends BaseStore<T> {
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

class PersistentStore<T extends object> extends BaseStore<T> {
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
    client: StoreClient,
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

// ---- cache stores ---------------------------------------------------------

export interface CacheOptions {
  max?: number;
  scope?: StoreScope;
}

export interface CacheHandle<V> {
  readonly name: string;
  use(): CacheEntries<V>;
  peek(key: string): CacheEntry<V> | null;
  read(key: string): Promise<CacheEntry<V> | null>;
  put(key: string, value: V): Promise<void>;
  drop(key: string): Promise<void>;
  clear(): Promise<void>;
  ready(): boolean;
}

// The profile pointer's handles are read once at start; closing them costs a
// call each that the first frame need not wait for.
function closeAfterFirstFrame(host: HostStoreLike): void {
  afterFirstFrame(() => void host.close().catch(() => {}));
}

// ---- the client -------------------------------------------------------------

// Whether a device record, as read, points at a profile by a well-formed id.
function pointsAtAProfile(device: StoreSeed): boolean {
  const raw = isRecord(device.data) ? device.data.activeProfile : undefined;
  return typeof raw === "string" && isWellFormedProfileId(raw.trim());
}

// Whether a device record, as read, leaves the default profile active with
// nothing to check or repair (what readProfilePointer answers at once).
function pointsAtDefault(device: StoreSeed): boolean {
  if (!device.present) return true;
  if (!isRecord(device.data)) return false;
  const raw = device.data.activeProfile;
  if (raw === undefined || raw === null) return true;
  return typeof raw === "string" && (raw.trim() === "" || raw.trim() === DEFAULT_PROFILE_ID);
}

// A store's file under its profile's folder.
function storeFile(profileId: string, name: string): string {
  return `${profileStoreFolder(profileId)}/${name}.json`;
}

type ProfileListener = (id: string) => void;

export class StoreClient {
  readonly undoRegistry: UndoRegistry;
  private profileId: string | null = null;
  private profilePromise: Promise<string> | null = null;
  private profileListener: ProfileListener | null = null;
  private device: StoreHandle<object> | null = null;
  private readonly reloadHooks = new Map<object, () => Promise<void>>();
  private readonly resetHooks = new Map<object, () => Promise<void>>();
  private readonly beforeReloadHooks = new Set<() => void | Promise<void>>();
  private readonly localWriteListeners = new Set<(name: string) => void>();
  private readonly globalNames = new Set<string>();
  private readonly profileNames = new Set<string>();
  private readonly pending = new Set<Promise<unknown>>();
  private readonly setAsidePaths = new Set<string>();
  private unannounced: string[] = [];
  private setAsideListener: SetAsideListener | null = null;
  private readonly seeds = new Map<string, StoreSeed>();
  private seedGate: Promise<void> | null = null;
  // Whether the seeded device record points at the default profile, so the
  // default profile's seeds are the profile stores' own.
  private seedsOfProfile = false;

  constructor(readonly deps: StoreClientDeps) {
    this.undoRegistry = new UndoRegistry(deps.now, canonical);
  }

  // Tells `listener` of each path whose damaged file was set aside in this
  // run, once: those set aside before it listened first. A path stays
  // pending while the listener answers that it could not tell the user.
  onSetAside(listener: SetAsideListener): () => void {
    this.setAsideListener = listener;
    this.unannounced = this.unannounced.filter((path) => !listener(path));
    return () => {
      if (this.setAsideListener === listener) this.setAsideListener = null;
    };
  }

  noteSetAside(path: string): void {
    if (this.setAsidePaths.has(path)) return;
    this.setAsidePaths.add(path);
    if (this.setAsideListener === null || !this.setAsideListener(path)) this.unannounced.push(path);
  }

  createStore<T extends object>(name: string, defaults: T, options: StoreOptions = {}): StoreHandle<T> {
    const fullName = fullStoreName(name, options.kind);
    const scope = options.scope ?? "profile";
    (scope === "global" ? this.globalNames : this.profileNames).add(fullName);
    if (this.deps.isPrivateSession() && !FRAME_STORES.includes(fullName)) return new MemoryStore(this, fullName, defaults);
    return new PersistentStore(this, fullName, defaults, scope, options.kind);
  }

  createCache<V = unknown>(name: string, options: CacheOptions = {}): CacheHandle<V> {
    const max = options.max ?? DEFAULT_CACHE_MAX;
    const store = this.createStore<{ entries: CacheEntries<V> }>(name, { entries: {} }, { kind: "cache", scope: options.scope });
    const entriesOf = (value: { entries: CacheEntries<V> }) => (isRecord(value.entries) ? value.entries : {});
    return {
      name: store.name,
      use: () => entriesOf(store.use()),
      peek: (key) => entriesOf(store.get())[key] ?? null,
      read: async (key) => entriesOf(await store.load())[key] ?? null,
      put: (key, value) => store.mutate((current) => ({ ...current, entries: putCacheEntry(entriesOf(current), key, value, this.deps.now(), max) })),
      drop: (key) => store.mutate((current) => ({ ...current, entries: removeCacheEntry(entriesOf(current), key) })),
      clear: () => store.mutate((current) => ({ ...current, entries: {} })),
      ready: () => store.ready(),
    };
  }

  async importStoreData(name: string, data: unknown): Promise<void> {
    await this.importStoresData([{ name, data }]);
  }

  // Replaces the data of every named store, or of none: a store that cannot
  // be written puts back the ones written before it, and the error names it.
  // `globalStores` count as global besides those created so in this window.
  async importStoresData(entries: readonly { name: string; data: unknown }[], globalStores: readonly string[] = []): Promise<void> {
    for (const { name } of entries) if (NOT_IMPORTABLE.has(name)) throw `No se puede importar sobre ${name}.`;
    if (this.deps.isPrivateSession()) throw "En una sesión privada no se escribe nada.";
    const global = new Set(globalStores);
    let anyProfile = false;
    const write = (async () => {
      const opened: { name: string; host: HostStoreLike; before: [unknown, boolean] }[] = [];
      try {
        for (const { name } of entries) {
          const scope: StoreScope = this.globalNames.has(name) || global.has(name) ? "global" : "profile";
          if (scope === "profile") anyProfile = true;
          const host = await this.deps.loadStore(await this.pathOf(name, scope), { autoSave: false, defaults: {} }).catch((error: unknown) => {
            throw `${name}: ${errorText(error)}`;
          });
          opened.push({ name, host, before: await host.get("data") });
        }
        const saveAll = this.deps.saveAll;
        if (saveAll) {
          // Every file is written beside its store first and only then put in
          // place, so a store that fails leaves every file as it was.
          try {
            for (const [index, { host }] of opened.entries()) await host.set("data", entries[index]!.data);
            await saveAll(opened.map(({ host }) => host));
          } catch (error) {
            await this.putBack(opened, false);
            throw errorText(error);
          }
          return;
        }
        for (const [index, { host }] of opened.entries()) {
          const { name, data } = entries[index]!;
          try {
            await host.set("data", data);
            await host.save();
          } catch (error) {
            await this.putBack(opened.slice(0, index + 1));
            throw `${name}: ${errorText(error)}`;
          }
        }
      } finally {
        for (const { host } of opened) void host.close().catch(() => {});
      }
    })();
    await (anyProfile || entries.length === 0 ? this.trackPendingWrite(write) : write);
    for (const { name } of entries) if (!isCacheStoreName(name)) this.localWrite(name);
  }

  // Best effort: a store that did not exist loses its "data" again.
  private async putBack(written: readonly { name: string; host: HostStoreLike; before: [unknown, boolean] }[], save = true): Promise<void> {
    for (const { name, host, before } of written) {
      try {
        const [value, existed] = before;
        if (existed) await host.set("data", value);
        else await host.delete("data");
        if (save) await host.save();
      } catch (error) {
        this.deps.log.warn(`no pude devolver ${name} a como estaba antes de importar: ${errorText(error)}`);
      }
    }
  }

  // ---- the boot's reads ------------------------------------------------------

  /** The boot's reads are on their way: a store opened meanwhile waits for them, whether they come or fail. */
  seedFrom(reading: Promise<Readonly<Record<string, StoreSeed>> | null>): void {
    const gate = reading.then(
      (stores) => {
        if (stores !== null) this.seed(stores);
      },
      () => undefined,
    );
    this.seedGate = gate;
    void gate.then(() => {
      if (this.seedGate === gate) this.seedGate = null;
    });
  }

  seedsSettled(): Promise<void> {
    return this.seedGate ?? Promise.resolve();
  }

  /** Files the boot read, by path: each store of one shows its value at once; the rest go with the first frame. */
  seed(stores: Readonly<Record<string, StoreSeed>>): void {
    for (const [path, seed] of Object.entries(stores)) {
      if (isRecord(seed) && typeof seed.present === "boolean") this.seeds.set(path, seed);
    }
    const devicePath = this.defaultPathOf("device");
    const device = this.seeds.get(devicePath);
    this.seedsOfProfile = device !== undefined && pointsAtDefault(device);
    // A pointer the profile's resolution repairs is read from the file: the
    // repair's write would otherwise wait for a first frame that waits for it.
    if (device !== undefined && !this.seedsOfProfile && !pointsAtAProfile(device)) this.seeds.delete(devicePath);
    afterFirstFrame(() => this.seeds.clear());
  }

  // A store's seed, given once.
  takeSeed(name: string, scope: StoreScope): StoreSeed | undefined {
    const path = this.knownPathOf(name, scope) ?? (this.seedsOfProfile ? this.defaultPathOf(name) : null);
    if (path === null) return undefined;
    const seed = this.seeds.get(path);
    this.seeds.delete(path);
    return seed;
  }

  // ---- profiles -----------------------------------------------------------

  /** The active profile id, resolved once per window from config/device.json. */
  activeProfileId(): Promise<string> {
    this.profilePromise ??= this.resolveProfile();
    return this.profilePromise;
  }

  /** Sets this window's active profile (blank means "default") and tells the profile listener. */
  setActiveProfile(id: string): void {
    const profile = id.trim() === "" ? DEFAULT_PROFILE_ID : id.trim();
    this.profileId = profile;
    this.profilePromise = Promise.resolve(profile);
    this.tellProfile(profile);
  }

  /** Installs the single profile listener (replacing any earlier one); called at once when the id is known. */
  onProfileChange(listener: ProfileListener): void {
    this.profileListener = listener;
    if (this.profileId !== null) this.tellProfile(this.profileId);
  }

  private tellProfile(id: string): void {
    try {
      this.profileListener?.(id);
    } catch (error) {
      this.deps.console.warn("[storage] profile listener failed:", error);
    }
  }

  // The path without waiting, when the profile it depends on is known.
  knownPathOf(name: string, scope: StoreScope): string | null {
    const profileId = scope === "global" ? DEFAULT_PROFILE_ID : this.profileId;
    return profileId === null ? null : storeFile(profileId, name);
  }

  defaultPathOf(name: string): string {
    return storeFile(DEFAULT_PROFILE_ID, name);
  }

  async pathOf(name: string, scope: StoreScope): Promise<string> {
    const profileId = scope === "global" ? DEFAULT_PROFILE_ID : await this.activeProfileId();
    return storeFile(profileId, name);
  }

  private async resolveProfile(): Promise<string> {
    let id: string;
    try {
      id = await this.readProfilePointer();
    } catch {
      id = DEFAULT_PROFILE_ID;
    }
    this.profileId = id;
    this.tellProfile(id);
    return id;
  }

  private async knownProfileIds(): Promise<string[] | null> {
    try {
      const profiles = await this.deps.loadStore("config/profiles.json", { autoSave: false, defaults: {} });
      try {
        const [data] = await profiles.get("data");
        const list = isRecord(data) && Array.isArray(data.profiles) ? data.profiles : [];
        const ids = list.flatMap((entry: unknown) => (isRecord(entry) && typeof entry.id === "string" ? [entry.id] : []));
        return ids.includes(DEFAULT_PROFILE_ID) ? ids : null;
      } finally {
        closeAfterFirstFrame(profiles);
      }
    } catch {
      return null;
    }
  }

  // The device record's handle of this window, made by its first caller;
  // the profile pointer is read through it, so the file is opened once. The
  // pointer only reads what the file holds, so the record's defaults are
  // whatever the window's first caller gives.
  deviceStore<T extends object>(defaults: T): StoreHandle<T> {
    this.device ??= this.createStore<object>("device", defaults, { scope: "global" });
    return this.device as StoreHandle<T>;
  }

  private async readProfilePointer(): Promise<string> {
    const device = this.deviceStore<StoreValue>({});
    const record = await device.load();
    const raw = record.activeProfile;
    const pointer = typeof raw === "string" ? raw.trim() : raw;
    if (pointer === undefined || pointer === null || pointer === "") return DEFAULT_PROFILE_ID;
    if (typeof pointer !== "string" || !isWellFormedProfileId(pointer)) {
      this.deps.log.warn(`device.json apuntaba a un perfil inválido (${JSON.stringify(raw)}); uso default y reparo el puntero`);
      if (!this.deps.isPrivateSession()) {
        try {
          await device.setSaved({ activeProfile: DEFAULT_PROFILE_ID });
        } catch (error) {
          this.deps.log.warn(`no pude reparar el puntero de perfil en device.json: ${errorText(error)}`);
        }
      }
      return DEFAULT_PROFILE_ID;
    }
    // Only another profile's id is checked against the profile list, so a
    // window of the default profile does not read that file at all.
    if (pointer === DEFAULT_PROFILE_ID) return DEFAULT_PROFILE_ID;
    const known = await this.knownProfileIds();
    if (known !== null && !known.includes(pointer)) {
      this.deps.log.warn(
        `device.json apuntaba a un perfil que no está en profiles.json (${JSON.stringify(raw)}); uso default sólo en esta sesión (el puntero queda intacto)`,
      );
      return DEFAULT_PROFILE_ID;
    }
    return pointer;
  }

  // ---- hooks and writes ---------------------------------------------------

  /** Runs the before-reload hooks, then reopens every profile-scoped store under the active profile. */
  async reloadProfileStores(): Promise<void> {
    for (const hook of [...this.beforeReloadHooks]) {
      try {
        await hook();
      } catch (error) {
        this.deps.console.warn("[storage] before-reload hook failed:", error);
      }
    }
    await Promise.allSettled([...this.resetHooks.values()].map((reset) => reset()));
  }

  /** Re-reads every open store from disk. */
  async reloadAllStores(): Promise<void> {
    await Promise.allSettled([...this.reloadHooks.values()].map((reload) => reload()));
  }

  /** Adds a hook run at the start of reloadProfileStores (drop caches there); answers its removal. */
  onBeforeProfileReload(hook: () => void | Promise<void>): () => void {
    this.beforeReloadHooks.add(hook);
    return () => {
      this.beforeReloadHooks.delete(hook);
    };
  }

  /** Called with the store's name after every successful save of a store that is not a cache. */
  onLocalWrite(listener: (name: string) => void): () => void {
    this.localWriteListeners.add(listener);
    return () => {
      this.localWriteListeners.delete(listener);
    };
  }

  localWrite(name: string): void {
    for (const listener of [...this.localWriteListeners]) {
      try {
        listener(name);
      } catch (error) {
        this.deps.console.warn("[storage] local-write listener failed:", error);
      }
    }
  }

  /** Counts a write of any kind as in flight until it settles; answers it. */
  trackPendingWrite<W>(write: Promise<W>): Promise<W> {
    this.pending.add(write);
    void write.finally(() => this.pending.delete(write)).catch(() => {});
    return write;
  }

  /** Resolves once every write in flight has settled, including those begun meanwhile. */
  async awaitPendingWrites(): Promise<void> {
    while (this.pending.size > 0) await Promise.allSettled([...this.pending]);
  }

  globalStoreNames(): string[] {
    return [...this.globalNames];
  }

  profileStoreNames(): string[] {
    return [...this.profileNames];
  }

  addReloadHook(owner: object, hook: () => Promise<void>): () => void {
    this.reloadHooks.set(owner, hook);
    return () => this.reloadHooks.delete(owner);
  }

  addResetHook(owner: object, hook: () => Promise<void>): () => void {
    this.resetHooks.set(owner, hook);
    return () => this.resetHooks.delete(owner);
  }
}
