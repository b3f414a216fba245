import { createCache, createStore, type CacheHandle, type StoreHandle } from "../../store";
import { provisionSource } from "../feed-source/provision";
import { feedCacheName, FEED_CACHE_MAX, sameSource } from "../feed-source/rules";
import type { FeedCacheValue } from "../feed-source/source";
import { deleteToken, moveToken } from "../feed-source/tokens";
import type { MetricsFeed } from "./model";

// The metrics widget's stores: an instance's source and view settings, and
// the feed cache shared by its instances; the writes of a new source.

export interface MetricsConfig {
  version: number;
  kind: "url" | "file";
  location: string;
  token: string;
  staleHours: number;
  favorites: string[];
  hiddenColumns: string[];
  columnLabels: Record<string, string>;
  columnOrder: Record<string, string[]>;
}

export const METRICS_DEFAULTS: MetricsConfig = {
  version: 1,
  kind: "file",
  location: "",
  token: "",
  staleHours: 0,
  favorites: [],
  hiddenColumns: [],
  columnLabels: {},
  columnOrder: {},
};

const stores = new Map<string, StoreHandle<MetricsConfig>>();

export function metricsStore(instance: string): StoreHandle<MetricsConfig> {
  const name = `metrics.${encodeURIComponent(instance)}`;
  let store = stores.get(name);
  if (!store) stores.set(name, (store = createStore<MetricsConfig>(name, METRICS_DEFAULTS)));
  return store;
}

let cache: CacheHandle<FeedCacheValue<MetricsFeed>> | null = null;
export function metricsFeedCache(): CacheHandle<FeedCacheValue<MetricsFeed>> {
  return (cache ??= createCache<FeedCacheValue<MetricsFeed>>(feedCacheName("metrics"), { max: FEED_CACHE_MAX }));
}

export interface SourcePatch {
  kind: "url" | "file";
  location: string;
  staleHours?: number;
}

// The record with a new source; a changed source forgets the token and the column settings.
export function appliedSource(current: MetricsConfig, patch: SourcePatch): MetricsConfig {
  const changed = !sameSource(current, patch);
  return {
    ...current,
    kind: patch.kind,
    location: patch.location,
    ...(patch.staleHours === undefined ? {} : { staleHours: patch.staleHours }),
    ...(changed ? { token: "", hiddenColumns: [], columnLabels: {}, columnOrder: {} } : {}),
  };
}

export function provisionMetricsUrl(instance: string, source: { location: string; token: string | null }): Promise<void> {
  const patch: SourcePatch = { kind: "url", location: source.location };
  return provisionSource<MetricsConfig>({
    widget: "metrics",
    instance,
    store: metricsStore(instance),
    patch,
    next: (current) => appliedSource(current, patch),
    token: source.token,
  });
}

export async function onMetricsInstanceRenamed(from: string, to: string): Promise<void> {
  await moveToken("metrics", from, to).catch(() => undefined);
  stores.delete(`metrics.${encodeURIComponent(from)}`);
  await metricsFeedCache()
    .drop(from)
    .catch(() => undefined);
}

export async function onMetricsInstanceRemoved(name: string): Promise<void> {
  await deleteToken("metrics", name).catch(() => undefined);
  stores.delete(`metrics.${encodeURIComponent(name)}`);
  await metricsFeedCache()
    .drop(name)
    .catch(() => undefined);
}
