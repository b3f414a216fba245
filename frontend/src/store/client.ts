// The store client: one handle per named store, kept in a file of the
// configuration folder or of the active profile's folder, in memory where it
// must not be written, and in step with every other window through the host's
// change events.
import { errorText } from "../log";
import { afterFirstFrame } from "../lib/first-frame";
import { DEFAULT_PROFILE_ID, isWellFormedProfileId } from "../lib/profile-ids";
import { profileStoreFolder } from "../lib/profile-trash";
import { canonical, isRecord, type StoreValue } from "./canonical";
import { UndoRegistry } from "./undo";

import { type CacheEntries, putCacheEntry, removeCacheEntry } from "./cache-entries";
import {
  APP_STORES,
  FRAME_STORES,
  fullStoreName,
  isCacheStoreName,
  type CacheHandle,
  type CacheOptions,
  type HostStoreLike,
  type SetAsideListener,
  type StoreClientDeps,
  type StoreHandle,
  type StoreOptions,
  type StoreScope,
  type StoreSeed,
} from "./handles";
import { MemoryStore, PersistentStore, type StoreOwner } from "./stores";

const NOT_IMPORTABLE = new Set(APP_STORES);
const DEFAULT_CACHE_MAX = 24;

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

export class StoreClient implements StoreOwner {
  readonly undoRegistry: UndoRegistry;
  private profileId: string | null = null;
  private profilePromise: Promise<string> | null = null;
  private readonly profileListeners = new Set<ProfileListener>();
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

  /** Sets this window's active profile (blank means "default") and tells the profile listeners. */
  setActiveProfile(id: string): void {
    const profile = id.trim() === "" ? DEFAULT_PROFILE_ID : id.trim();
    this.profileId = profile;
    this.profilePromise = Promise.resolve(profile);
    this.tellProfile(profile);
  }

  /**
   * Adds a profile listener beside the others, told at once when the id is
   * already known; the answer removes this listener alone.
   */
  onProfileChange(listener: ProfileListener): () => void {
    // Each subscription is its own entry, so the same function given twice is two listeners.
    const entry: ProfileListener = (id) => listener(id);
    this.profileListeners.add(entry);
    if (this.profileId !== null) this.tellListener(entry, this.profileId);
    return () => void this.profileListeners.delete(entry);
  }

  private tellProfile(id: string): void {
    for (const listener of [...this.profileListeners]) this.tellListener(listener, id);
  }

  private tellListener(listener: ProfileListener, id: string): void {
    try {
      listener(id);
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
