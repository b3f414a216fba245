// The store client's contract: the handles it gives and the options they
// take, what it needs of the host, and how a store's name is formed.
import type { CacheEntries, CacheEntry } from "./cache-entries";

export const FRAME_STORES: readonly string[] = ["app.config", "device", "profiles", "legal", "firstrun"];
// The application's own stores: they belong to no widget, and no bundle
// brings them in.
export const APP_STORES: readonly string[] = [...FRAME_STORES, "layout", "usage", "catalog-cache", "telemetry-outbox", "floats"];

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
