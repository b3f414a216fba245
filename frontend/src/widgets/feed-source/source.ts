import { useCallback, useEffect, useRef, useState } from "react";
import { readTextFile } from "../../commands/shell";
import { httpRequest, type HeaderPair } from "../../commands/web";
import { clock, now as clockNow } from "../../lib/clock";
import type { CacheHandle } from "../../store/handles";
import { nextRefreshDelay, shouldCatchUp, sourceKey, DEFAULT_REFRESH_MS, type FeedSourceSpec, type RefreshRecord } from "./rules";

// Fetch, cache and refresh of one feed widget instance's source.

export interface FeedCacheValue<F> {
  src: string;
  feed: F;
  requestedAt: number;
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// The source's text: an address through the back end's guarded request, a
// file through the back end's text reader.
export const TOKEN_OVER_PLAIN_HTTP = "El token solo se envía por https (o a loopback).";

// A bearer token is a credential: it goes over https, or to this computer.
export function tokenMayGoTo(location: string): boolean {
  const trimmed = location.trim();
  if (!trimmed.startsWith("http://")) return true;
  try {
    const host = new URL(trimmed).hostname;
    return host === "localhost" || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
  } catch {
    return false;
  }
}

export async function fetchFeedText(kind: string, location: string, token: string): Promise<string> {
  if (kind === "file") return readTextFile(location);
  const trimmed = token.trim();
  if (trimmed !== "" && !tokenMayGoTo(location)) throw new Error(TOKEN_OVER_PLAIN_HTTP);
  const headers: HeaderPair[] = trimmed === "" ? [] : [["Authorization", `Bearer ${trimmed}`]];
  const response = await httpRequest("GET", location, headers, null);
  if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`.trim());
  return response.body;
}

export type ParseResult<F> = { feed: F } | { error: string };

export interface RefreshDeps<F> {
  cache: Pick<CacheHandle<FeedCacheValue<F>>, "peek" | "put">;
  cacheKey: string;
  parse: (text: string) => ParseResult<F>;
  fetchText?: typeof fetchFeedText;
  now?: () => number;
}

export type RefreshOutcome = { kind: "done"; record: RefreshRecord } | { kind: "failed"; record: RefreshRecord; error: string } | { kind: "superseded" };

// One instance's refreshes: request numbers keep an older answer from
// replacing a newer one, here and (through requestedAt) in the shared cache.
export class FeedRefresher<F> {
  private request = 0;
  private errors = 0;

  constructor(private readonly deps: RefreshDeps<F>) {}

  abandon(): void {
    this.request++;
  }

  async refresh(source: FeedSourceSpec, token: string): Promise<RefreshOutcome> {
    const number = ++this.request;
    const now = (this.deps.now ?? clockNow)();
    const key = sourceKey(source.kind, source.location);
    try {
      const text = await (this.deps.fetchText ?? fetchFeedText)(source.kind, source.location, token);
      if (number !== this.request) return { kind: "superseded" };
      const parsed = this.deps.parse(text);
      if ("error" in parsed) throw new Error(parsed.error);
      const held = this.deps.cache.peek(this.deps.cacheKey);
      if (!(held && held.v.src === key && held.v.requestedAt > now))
        await this.deps.cache.put(this.deps.cacheKey, { src: key, feed: parsed.feed, requestedAt: now });
      this.errors = 0;
      return { kind: "done", record: { at: now, failed: false, errors: 0 } };
    } catch (error) {
      if (number !== this.request) return { kind: "superseded" };
      this.errors++;
      return { kind: "failed", record: { at: now, failed: true, errors: this.errors }, error: messageOf(error) };
    }
  }
}

export interface FeedSourceOptions<F> {
  source: FeedSourceSpec;
  ready: boolean;
  paused: boolean;
  parse: (text: string) => ParseResult<F>;
  loadFailedMsg: string;
  cache: { store: CacheHandle<FeedCacheValue<F>>; key: string };
  refreshMs?: number;
  // Whether the popover is up: its coming up calls for a catch-up.
  visible: boolean;
  fetchText?: typeof fetchFeedText;
}

export interface FeedSourceState<F> {
  feed: F | null;
  feedFor: string | null;
  feedAt: number | null;
  error: string | null;
  loading: boolean;
  willRetry: boolean;
  refresh: () => void;
}

export function useFeedSource<F>(options: FeedSourceOptions<F>): FeedSourceState<F> {
  const { source, ready, paused, parse, loadFailedMsg, cache } = options;
  const refreshMs = options.refreshMs ?? DEFAULT_REFRESH_MS;
  const entries = cache.store.use();
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [last, setLast] = useState<RefreshRecord | null>(null);
  const refresher = useRef<FeedRefresher<F> | null>(null);
  const visible = options.visible;
  const key = sourceKey(source.kind, source.location);
  const token = source.token ?? "";
  const active = ready && !paused && source.location.trim() !== "" && cache.store.ready();

  const run = useCallback(() => {
    if (!refresher.current) return;
    if (source.location.trim() === "") {
      setError(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    void refresher.current.refresh(source, token).then((outcome) => {
      if (outcome.kind === "superseded") return;
      setLast(outcome.record);
      setError(outcome.kind === "failed" ? outcome.error || loadFailedMsg : null);
      setLoading(false);
    });
    // The source's parts are the dependencies, not the object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source.kind, source.location, token, loadFailedMsg]);

  // A new source or token abandons a running refresh and starts over.
  useEffect(() => {
    refresher.current?.abandon();
    refresher.current = new FeedRefresher<F>({ cache: cache.store, cacheKey: cache.key, parse, fetchText: options.fetchText });
    if (!active) return;
    const held = cache.store.peek(cache.key);
    const at = held?.at ?? 0;
    const now = clockNow();
    // A fresh cached entry counts as a success at its time; the schedule then runs from it.
    const timer = clock().setTimeout(
      () => (held && held.v.src === key && at <= now && now - at <= refreshMs ? setLast({ at, failed: false, errors: 0 }) : run()),
      0,
    );
    return () => clock().clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, token, active]);

  useEffect(() => {
    if (!active || !last) return;
    const delay = nextRefreshDelay(last, refreshMs);
    if (delay === null) return;
    const timer = clock().setTimeout(run, Math.max(0, last.at + delay - clockNow()));
    return () => clock().clearTimeout(timer);
  }, [active, last, refreshMs, run]);

  useEffect(() => {
    if (!(active && visible && shouldCatchUp(last, clockNow(), refreshMs))) return;
    const timer = clock().setTimeout(run, 0);
    return () => clock().clearTimeout(timer);
    // Only the popover coming up calls for a catch-up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible]);

  const entry = entries[cache.key];
  const shown = entry && entry.v.src === key ? entry : null;
  return {
    feed: shown ? shown.v.feed : null,
    feedFor: shown ? shown.v.src : null,
    feedAt: shown ? shown.at : null,
    error,
    loading,
    willRetry: error !== null && active && last !== null && nextRefreshDelay(last, refreshMs) !== null,
    refresh: run,
  };
}
