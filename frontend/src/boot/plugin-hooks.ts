import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";
import { writeText } from "../host";
import { describeError, moduleLogger } from "../log";
import { usePopoverVisible } from "../shell/visibility";
import { isFreshCacheEntry, type CacheHandle } from "../store";

// The hooks the SDK hands plugins, beside the popover's visibility.

const log = moduleLogger("plugin-sdk");

export interface DragReorder {
  handleProps: (id: string) => {
    onPointerDown: (event: PointerEvent<HTMLElement>) => void;
    onPointerMove: (event: PointerEvent<HTMLElement>) => void;
    onPointerUp: (event: PointerEvent<HTMLElement>) => void;
    onPointerCancel: (event: PointerEvent<HTMLElement>) => void;
  };
  rowClass: (id: string) => string;
}

// Rows carry `attribute` with their id; dragging a row's handle onto another
// row reports the pair once the pointer is let go.
export function useDragReorder(attribute: string, onMove: (from: string, to: string) => void): DragReorder {
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const state = useRef<{ dragged: string | null; target: string | null }>({ dragged: null, target: null });
  const moveRef = useRef(onMove);
  moveRef.current = onMove;

  const end = () => {
    state.current = { dragged: null, target: null };
    setDragged(null);
    setTarget(null);
  };

  const handleProps = (id: string) => ({
    onPointerDown: (event: PointerEvent<HTMLElement>) => {
      event.currentTarget.setPointerCapture?.(event.pointerId);
      state.current = { dragged: id, target: null };
      setDragged(id);
      setTarget(null);
    },
    onPointerMove: (event: PointerEvent<HTMLElement>) => {
      if (state.current.dragged === null) return;
      const under = document.elementFromPoint(event.clientX, event.clientY);
      const row = under?.closest(`[${attribute}]`);
      const value = row?.getAttribute(attribute) ?? null;
      if (value === state.current.target) return;
      state.current.target = value;
      setTarget(value);
    },
    onPointerUp: (event: PointerEvent<HTMLElement>) => {
      const { dragged: from, target: to } = state.current;
      if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
      end();
      if (from !== null && to !== null && to !== from) moveRef.current(from, to);
    },
    onPointerCancel: () => end(),
  });

  const rowClass = (id: string) => (id === dragged ? "dragging" : id === target && target !== dragged ? "drag-over" : "");
  return { handleProps, rowClass };
}

export interface CopyFlash {
  copy: (text: string, key?: string) => Promise<boolean>;
  copiedKey: string | null;
  copied: boolean;
  isCopied: (key: string) => boolean;
}

// Copies to the clipboard; the copied key stays marked for `ms`.
export function useCopyFlash(ms = 1200, write: (text: string) => Promise<void> = writeText): CopyFlash {
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = useCallback(
    async (text: string, key = "") => {
      try {
        await write(text);
      } catch (error) {
        log.warn(`clipboard write failed: ${describeError(error)}`);
        return false;
      }
      if (timer.current !== null) clearTimeout(timer.current);
      setCopiedKey(key);
      timer.current = setTimeout(() => setCopiedKey(null), ms);
      return true;
    },
    [ms, write],
  );
  return { copy, copiedKey, copied: copiedKey !== null, isCopied: (key: string) => copiedKey === key };
}

export interface CachedDataOptions<V> {
  cache: CacheHandle<V>;
  key: string | null | undefined;
  ttlMs: number;
  fetcher: (key: string) => Promise<V>;
  enabled?: boolean;
  refreshMs?: number;
}

export interface CachedData<V> {
  data: V | null;
  at: number | null;
  stale: boolean;
  loading: boolean;
  error: boolean;
  ready: boolean;
  refresh: () => Promise<void>;
}

// A cached value kept fresh while the panel is seen: fetched when missing
// or older than ttlMs, and checked again every refreshMs.
export function useCachedData<V>({ cache, key, ttlMs, fetcher, enabled = true, refreshMs = ttlMs }: CachedDataOptions<V>): CachedData<V> {
  const visible = usePopoverVisible();
  const entries = cache.use();
  const ready = cache.ready();
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState(false);
  // When the entry was last looked at, for its staleness.
  const [checkedAt, setCheckedAt] = useState(() => Date.now());
  const generation = useRef(0);
  const fetcherRef = useRef(fetcher);
  fetcherRef.current = fetcher;

  // A key change makes any fetch still under way obsolete.
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [key],
  );

  const refresh = useCallback(async () => {
    if (!key) return;
    generation.current += 1;
    const mine = generation.current;
    setLoading(true);
    try {
      const value = await fetcherRef.current(key);
      if (generation.current !== mine) return;
      await cache.put(key, value);
      setCheckedAt(Date.now());
      setError(false);
    } catch {
      if (generation.current === mine) setError(true);
    } finally {
      if (generation.current === mine) setLoading(false);
    }
  }, [cache, key]);

  const active = enabled && visible && Boolean(key) && ready;
  useEffect(() => {
    if (!active || !key) return;
    const check = () => {
      setCheckedAt(Date.now());
      if (!isFreshCacheEntry(cache.peek(key), ttlMs, Date.now())) void refresh();
    };
    check();
    if (!(refreshMs > 0)) return;
    const interval = setInterval(check, refreshMs);
    return () => clearInterval(interval);
  }, [active, cache, key, ttlMs, refreshMs, refresh]);

  const entry = key ? (entries[key] ?? null) : null;
  return {
    data: entry?.v ?? null,
    at: entry?.at ?? null,
    stale: entry !== null && !isFreshCacheEntry(entry, ttlMs, checkedAt),
    loading,
    error,
    ready,
    refresh,
  };
}
