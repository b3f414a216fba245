// A cache store's entries: each value with the time it was put, bounded in
// number, fresh for a given age.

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
