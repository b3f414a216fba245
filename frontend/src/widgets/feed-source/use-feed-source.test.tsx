// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setClock, systemClock, type Clock } from "../../lib/clock";
import type { CacheEntries } from "../../store/cache-entries";
import type { CacheHandle } from "../../store/handles";
import { useFeedSource, type FeedCacheValue } from "./source";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A page clock that moves only when told, running the timers that fall due.
class ManualClock implements Clock {
  time = 1_000_000;
  private timers = new Map<number, { due: number; run: () => void }>();
  private next = 1;
  now = () => this.time;
  setTimeout = (run: () => void, ms: number) => {
    const id = this.next++;
    this.timers.set(id, { due: this.time + ms, run });
    return id;
  };
  clearTimeout = (handle: unknown) => void this.timers.delete(handle as number);
  setInterval = () => 0;
  clearInterval = () => undefined;
  advance(ms: number): void {
    this.time += ms;
    for (const [id, timer] of [...this.timers].sort((a, b) => a[1].due - b[1].due)) {
      if (timer.due > this.time) continue;
      this.timers.delete(id);
      timer.run();
    }
  }
}

function memoryCache(manual: ManualClock): CacheHandle<FeedCacheValue<string>> & { entries: CacheEntries<FeedCacheValue<string>> } {
  let entries: CacheEntries<FeedCacheValue<string>> = {};
  const listeners = new Set<() => void>();
  const handle = {
    name: "test-feeds.cache",
    get entries() {
      return entries;
    },
    use: () =>
      useSyncExternalStore(
        (listener) => {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
        () => entries,
      ),
    peek: (key: string) => entries[key] ?? null,
    read: (key: string) => Promise.resolve(entries[key] ?? null),
    put: (key: string, value: FeedCacheValue<string>) => {
      entries = { ...entries, [key]: { v: value, at: manual.now() } };
      for (const listener of listeners) listener();
      return Promise.resolve();
    },
    drop: () => Promise.resolve(),
    clear: () => Promise.resolve(),
    ready: () => true,
  };
  return handle;
}

describe("useFeedSource", () => {
  let manual: ManualClock;
  beforeEach(() => {
    manual = new ManualClock();
    setClock(manual);
  });
  afterEach(() => {
    setClock(systemClock);
    document.body.innerHTML = "";
  });

  async function mount(cache: CacheHandle<FeedCacheValue<string>>, fetchText: () => Promise<string>) {
    function Feed() {
      const state = useFeedSource<string>({
        source: { kind: "url", location: "https://a.example/feed" },
        ready: true,
        paused: false,
        parse: (text) => (text === "bad" ? { error: "no parsea" } : { feed: text }),
        loadFailedMsg: "falló",
        cache: { store: cache, key: "n1" },
        visible: true,
        fetchText,
      });
      return <p>{state.error ?? state.feed ?? "none"}</p>;
    }
    const container = document.createElement("div");
    document.body.append(container);
    await act(async () => createRoot(container).render(<Feed />));
    return container;
  }

  const settle = () => act(async () => await new Promise((resolve) => globalThis.setTimeout(resolve, 0)));

  it("fetches into the cache, refreshes after refreshMs and retries a failure after 15 s", async () => {
    const cache = memoryCache(manual);
    const answers = ["first", "bad", "second"];
    let fetches = 0;
    const view = await mount(cache, () => Promise.resolve(answers[fetches++] ?? "more"));
    await act(async () => manual.advance(0));
    await settle();
    expect(view.textContent).toBe("first");
    expect(cache.entries.n1?.v).toMatchObject({ src: "url::https://a.example/feed", feed: "first" });
    await act(async () => manual.advance(900_000));
    await settle();
    expect(fetches).toBe(2);
    expect(view.textContent).toBe("no parsea");
    await act(async () => manual.advance(15_000));
    await settle();
    expect(fetches).toBe(3);
    expect(view.textContent).toBe("second");
  });

  it("shows a fresh cached feed without fetching", async () => {
    const cache = memoryCache(manual);
    await cache.put("n1", { src: "url::https://a.example/feed", feed: "cached", requestedAt: manual.now() });
    manual.advance(60_000);
    let fetches = 0;
    const view = await mount(cache, () => Promise.resolve(`fetched ${++fetches}`));
    await act(async () => manual.advance(0));
    await settle();
    expect(view.textContent).toBe("cached");
    expect(fetches).toBe(0);
    await act(async () => manual.advance(900_000 - 60_000));
    await settle();
    expect(fetches).toBe(1);
  });
});
