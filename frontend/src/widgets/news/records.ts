import { createCache, createStore, type CacheHandle, type StoreHandle } from "../../store";
import type { FeedCacheValue } from "../feed-source/source";
import { feedCacheName, FEED_CACHE_MAX } from "../feed-source/rules";
import type { ParsedFeed } from "./feed-format";

// The news widget's stores: an instance's configuration, its notification
// memory and the feed cache shared by all instances.

export interface NewsConfig {
  version: number;
  kind: "url" | "file";
  location: string;
  token: string;
  staleHours: number;
  jobFeed: boolean;
  maxItems: number;
  watch: boolean;
  intervalMin: number;
  readIds: string[];
}

export const NEWS_CONFIG_DEFAULTS: NewsConfig = {
  version: 1,
  kind: "url",
  location: "",
  token: "",
  staleHours: 336,
  jobFeed: false,
  maxItems: 0,
  watch: false,
  intervalMin: 240,
  readIds: [],
};

export interface NotifiedMemory {
  version: number;
  notifiedIds: string[];
  seeded: boolean;
}

export const NOTIFIED_DEFAULTS: NotifiedMemory = { version: 1, notifiedIds: [], seeded: false };

const stores = new Map<string, StoreHandle<object>>();

function storeOf<T extends object>(name: string, defaults: T, kind?: "cache"): StoreHandle<T> {
  const full = kind ? `${name}.cache` : name;
  let store = stores.get(full);
  if (!store) stores.set(full, (store = createStore(name, defaults, kind ? { kind } : undefined) as StoreHandle<object>));
  return store as StoreHandle<T>;
}

// Forgets an instance's handles (after a rename or removal); the next use opens them again.
export function forgetNewsStores(instance: string): void {
  const name = `news.${encodeURIComponent(instance)}`;
  stores.delete(name);
  stores.delete(`${name}.cache`);
}

export const newsConfigStore = (instance: string): StoreHandle<NewsConfig> => storeOf(`news.${encodeURIComponent(instance)}`, NEWS_CONFIG_DEFAULTS);
export const notifiedStore = (instance: string): StoreHandle<NotifiedMemory> => storeOf(`news.${encodeURIComponent(instance)}`, NOTIFIED_DEFAULTS, "cache");

let feedCache: CacheHandle<FeedCacheValue<ParsedFeed>> | null = null;
export function newsFeedCache(): CacheHandle<FeedCacheValue<ParsedFeed>> {
  return (feedCache ??= createCache<FeedCacheValue<ParsedFeed>>(feedCacheName("news"), { max: FEED_CACHE_MAX }));
}
