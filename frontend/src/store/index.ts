import { isPrivateSession, setPrivateSession } from "../lib/session";
import { loadStore, saveStoresTogether, type HostStore } from "../host/store";
import { storeQuarantineIfCorrupt } from "../host/store";
import { moduleLogger } from "../log";
import { StoreClient } from "./client";
import type { CacheHandle, CacheOptions, SetAsideListener, StoreHandle, StoreOptions, StoreSeed } from "./handles";
import { useUndoStatusOf, type UndoStatus } from "./undo";

// The window's store client. Every store of the front end goes through here.

export { StoreClient } from "./client";
export { isFreshCacheEntry, putCacheEntry, removeCacheEntry, type CacheEntries, type CacheEntry } from "./cache-entries";
export {
  cacheStoreName,
  FRAME_STORES,
  isCacheStoreName,
  type CacheHandle,
  type CacheOptions,
  type SetAsideListener,
  type StoreClientDeps,
  type StoreHandle,
  type StoreOptions,
  type StoreScope,
  type StoreSeed,
} from "./handles";
export { canonical, sameValue } from "./canonical";
export { afterPaint, classifyUndoKey, fieldValue, isEditableTarget, type UndoKeyKind, type UndoStatus } from "./undo";
export { isPrivateSession, setPrivateSession };

const storageLog = moduleLogger("storage");

export const storeClient = new StoreClient({
  loadStore,
  quarantine: (path) => storeQuarantineIfCorrupt(path),
  isPrivateSession,
  log: storageLog,
  console,
  now: () => Date.now(),
  saveAll: (stores) => saveStoresTogether(stores as readonly HostStore[]),
});

export function createStore<T extends object>(name: string, defaults: T, options?: StoreOptions): StoreHandle<T> {
  return storeClient.createStore(name, defaults, options);
}

// The device record's handle; the store client reads the profile pointer through it.
export function deviceRecordStore<T extends object>(defaults: T): StoreHandle<T> {
  return storeClient.deviceStore<T>(defaults);
}

export function createCache<V = unknown>(name: string, options?: CacheOptions): CacheHandle<V> {
  return storeClient.createCache<V>(name, options);
}

export const importStoreData = (name: string, data: unknown): Promise<void> => storeClient.importStoreData(name, data);
export const importStoresData = (entries: readonly { name: string; data: unknown }[], globalStores?: readonly string[]): Promise<void> =>
  storeClient.importStoresData(entries, globalStores);

// The boot's one read of the first frame's store files (by path), and where
// a store's file is for the default profile.
export const seedStoresFrom = (reading: Promise<Readonly<Record<string, StoreSeed>> | null>): void => storeClient.seedFrom(reading);
export const defaultStorePath = (name: string): string => storeClient.defaultPathOf(name);

// For the profile switch.
export const activeProfileId = (): Promise<string> => storeClient.activeProfileId();
export const setActiveProfile = (id: string): void => storeClient.setActiveProfile(id);
export const onProfileChange = (listener: (id: string) => void): (() => void) => storeClient.onProfileChange(listener);
export const reloadProfileStores = (): Promise<void> => storeClient.reloadProfileStores();
export const reloadAllStores = (): Promise<void> => storeClient.reloadAllStores();
export const onBeforeProfileReload = (hook: () => void | Promise<void>): (() => void) => storeClient.onBeforeProfileReload(hook);
// The damaged store files set aside in this run, each told once.
export const onStoreSetAside = (listener: SetAsideListener): (() => void) => storeClient.onSetAside(listener);
export const onLocalWrite = (listener: (name: string) => void): (() => void) => storeClient.onLocalWrite(listener);
export const trackPendingWrite = <W>(write: Promise<W>): Promise<W> => storeClient.trackPendingWrite(write);
export const awaitPendingWrites = (): Promise<void> => storeClient.awaitPendingWrites();
export const globalStoreNames = (): string[] => storeClient.globalStoreNames();
export const profileStoreNames = (): string[] => storeClient.profileStoreNames();

// Undo across a widget's stores.
export const undoStatus = (widgetId?: string): UndoStatus => storeClient.undoRegistry.status(widgetId);
export const widgetUndo = (widgetId: string): Promise<string | null> => storeClient.undoRegistry.widgetUndo(widgetId);
export const widgetRedo = (widgetId: string): Promise<string | null> => storeClient.undoRegistry.widgetRedo(widgetId);
export const useUndoStatus = (widgetId?: string): UndoStatus => useUndoStatusOf(storeClient.undoRegistry, widgetId);
export const setUndoablePredicate = (predicate: (widgetId: string) => boolean): void => storeClient.undoRegistry.setUndoablePredicate(predicate);
