import { useCallback, useEffect, useRef, useState } from "react";
import { claudeUsageScan, type UsageScan } from "../../commands/assistant";
import { now } from "../../lib/clock";
import { isFreshCacheEntry } from "../../store/cache-entries";
import { CACHE_TTL_MS, localMidnight, WEEK_MS } from "./model";
import { claudeCache } from "./store";

export const SCAN_KEY = "scan";

// Seven days back, with "today" the local calendar day.
export function fetchClaudeUsage(): Promise<UsageScan> {
  const at = now();
  return claudeUsageScan(at - WEEK_MS, localMidnight(at));
}

export interface ClaudeUsage {
  scan: UsageScan | null;
  stampMs: number | null;
  failed: boolean;
  loaded: boolean;
  refresh: () => void;
}

// The cached answer, checked at once and every minute while the panel is
// active; only the newest fetch may store its answer.
export function useClaudeUsage(active: boolean): ClaudeUsage {
  const entries = claudeCache.use();
  const loaded = claudeCache.ready();
  const [failed, setFailed] = useState(false);
  const generation = useRef(0);
  const mounted = useRef(true);

  const fetchNow = useCallback(() => {
    const mine = ++generation.current;
    fetchClaudeUsage().then(
      (scan) => {
        if (!mounted.current || mine !== generation.current) return;
        setFailed(false);
        void claudeCache.put(SCAN_KEY, scan);
      },
      () => {
        if (!mounted.current || mine !== generation.current) return;
        setFailed(true);
      },
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!active || !loaded) return;
    const check = () => {
      if (!isFreshCacheEntry(claudeCache.peek(SCAN_KEY), CACHE_TTL_MS, now())) fetchNow();
    };
    check();
    const timer = setInterval(check, CACHE_TTL_MS);
    return () => clearInterval(timer);
  }, [active, loaded, fetchNow]);

  const entry = entries[SCAN_KEY];
  return { scan: entry?.v ?? null, stampMs: entry?.at ?? null, failed, loaded, refresh: fetchNow };
}
