import type { FeedItem, ParsedFeed } from "./feed-format";
import type { NewsConfig } from "./records";

// What the news panel shows of a feed: the items in reading order, the
// grouping under tag headers, and the editor's values.

export const DEFAULT_MAX_ITEMS = 8;
export const MAX_ITEMS_CEILING = 30;
export const DEFAULT_INTERVAL_MIN = 240;

export function maxShown(maxItems: number): number {
  if (!(maxItems > 0)) return DEFAULT_MAX_ITEMS;
  return Math.min(Math.floor(maxItems), MAX_ITEMS_CEILING);
}

// Unread first, then read, each in feed order, cut to the maximum.
export function shownItems(feed: ParsedFeed, readIds: readonly string[], maxItems: number): FeedItem[] {
  const read = new Set(readIds);
  return [...feed.items.filter((item) => !read.has(item.id)), ...feed.items.filter((item) => read.has(item.id))].slice(0, maxShown(maxItems));
}

export interface ItemGroup {
  tag?: string;
  time?: string;
  items: FeedItem[];
}

// Runs of one tag under a header, when at least one item has a tag and the
// runs are at most half the items; a header shows the time its items share.
export function groupItems(items: readonly FeedItem[], timeOf: (item: FeedItem) => string): { grouped: boolean; groups: ItemGroup[] } {
  const runs: ItemGroup[] = [];
  for (const item of items) {
    const last = runs[runs.length - 1];
    if (last && last.tag === item.tag) last.items.push(item);
    else runs.push({ tag: item.tag, items: [item] });
  }
  const grouped = items.some((item) => item.tag) && runs.length <= items.length / 2;
  if (!grouped) return { grouped: false, groups: [{ items: [...items] }] };
  for (const run of runs) {
    if (!run.tag) continue;
    const times = new Set(run.items.map(timeOf));
    if (times.size === 1) run.time = [...times][0];
  }
  return { grouped: true, groups: runs };
}

// Whether each item shows its source: not when every shown item has the same one.
export function showSources(items: readonly FeedItem[]): boolean {
  const sources = new Set(items.map((item) => item.source ?? ""));
  return !(sources.size === 1 && [...sources][0] !== "");
}

export const unreadCount = (feed: ParsedFeed, readIds: readonly string[]): number => {
  const read = new Set(readIds);
  return feed.items.filter((item) => !read.has(item.id)).length;
};

// readIds without the ids the feed no longer has; null when nothing goes.
export function prunedReadIds(feed: ParsedFeed, readIds: readonly string[]): string[] | null {
  const ids = new Set(feed.items.map((item) => item.id));
  const kept = readIds.filter((id) => ids.has(id));
  return kept.length === readIds.length ? null : kept;
}

const numberOf = (text: string): number => {
  const value = Number(text.trim());
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
};

export interface EditorValues {
  kind: "url" | "file";
  location: string;
  maxItems: string;
  staleHours: string;
  watch: boolean;
  everyHours: string;
  jobFeed: boolean;
}

export const hoursShown = (intervalMin: number): number => Math.max(1, Math.round(intervalMin / 60));

export function editorValues(config: NewsConfig): EditorValues {
  return {
    kind: config.kind,
    location: config.location,
    maxItems: config.maxItems > 0 ? String(config.maxItems) : "",
    staleHours: config.staleHours > 0 ? String(config.staleHours) : "",
    watch: config.watch,
    everyHours: String(hoursShown(config.intervalMin)),
    jobFeed: config.jobFeed,
  };
}

export function savedValues(values: EditorValues): Pick<NewsConfig, "kind" | "location" | "staleHours" | "maxItems" | "watch" | "intervalMin" | "jobFeed"> {
  const hours = Math.floor(numberOf(values.everyHours));
  return {
    kind: values.kind,
    location: values.location,
    staleHours: Math.max(0, numberOf(values.staleHours)),
    maxItems: Math.max(0, numberOf(values.maxItems)),
    watch: values.watch,
    intervalMin: hours >= 1 ? hours * 60 : DEFAULT_INTERVAL_MIN,
    jobFeed: values.jobFeed,
  };
}
