// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CacheEntries, CacheHandle } from "../store";
import { useCachedData, useCopyFlash, useDragReorder, type CachedData, type CopyFlash, type DragReorder } from "./plugin-hooks";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function memoryCache<V>(initial: CacheEntries<V> = {}): CacheHandle<V> {
  let entries = initial;
  const listeners = new Set<() => void>();
  const set = (next: CacheEntries<V>) => {
    entries = next;
    for (const listener of listeners) listener();
  };
  return {
    name: "test.cache",
    use: () =>
      useSyncExternalStore(
        (listener) => {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
        () => entries,
      ),
    peek: (key) => entries[key] ?? null,
    read: async (key) => entries[key] ?? null,
    put: async (key, value) => set({ ...entries, [key]: { v: value, at: Date.now() } }),
    drop: async (key) => {
      const next = { ...entries };
      delete next[key];
      set(next);
    },
    clear: async () => set({}),
    ready: () => true,
  };
}

function mount<T>(hook: () => T): { current: () => T; rerender: (next: () => T) => Promise<void>; root: ReturnType<typeof createRoot> } {
  let result: T;
  let use = hook;
  function Probe() {
    result = use();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(<Probe />));
  return {
    current: () => result,
    rerender: async (next) => {
      use = next;
      await act(async () => root.render(<Probe />));
    },
    root,
  };
}

const settle = () => act(async () => {});

describe("plugin hooks", () => {
  afterEach(() => vi.useRealTimers());

  it("useCachedData with ttlMs 0 fetches once, then only on refresh or a new key", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "setTimeout", "clearInterval"] });
    const cache = memoryCache<string>();
    const fetcher = vi.fn(async (key: string) => `value of ${key}`);
    const hook = mount<CachedData<string>>(() => useCachedData({ cache, key: "a", ttlMs: 0, fetcher }));
    await settle();
    expect(hook.current().data).toBe("value of a");
    await act(async () => vi.advanceTimersByTime(3_600_000));
    expect(fetcher).toHaveBeenCalledTimes(1);
    await act(() => hook.current().refresh());
    expect(fetcher).toHaveBeenCalledTimes(2);
    await hook.rerender(() => useCachedData({ cache, key: "b", ttlMs: 0, fetcher }));
    await settle();
    expect(fetcher.mock.calls.map(([key]) => key)).toEqual(["a", "a", "b"]);
    expect(hook.current().data).toBe("value of b");
  });

  it("useCachedData refetches an entry older than ttlMs and keeps no answer that a key change overtook", async () => {
    const cache = memoryCache<string>({ a: { v: "old", at: Date.now() - 10_000 } });
    let release: (value: string) => void = () => {};
    const fetcher = vi.fn((key: string) => (key === "a" ? new Promise<string>((resolve) => (release = resolve)) : Promise.resolve("fresh b")));
    const hook = mount<CachedData<string>>(() => useCachedData({ cache, key: "a", ttlMs: 5_000, fetcher, refreshMs: 0 }));
    await settle();
    expect(hook.current()).toMatchObject({ data: "old", stale: true, loading: true });
    await hook.rerender(() => useCachedData({ cache, key: "b", ttlMs: 5_000, fetcher, refreshMs: 0 }));
    await act(async () => release("late a"));
    expect(cache.peek("a")?.v).toBe("old");
    expect(hook.current()).toMatchObject({ data: "fresh b", stale: false, loading: false, error: false });
  });

  it("useCopyFlash marks the copied key for its time and answers false when the clipboard refuses", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let refuse = false;
    const write = vi.fn(async () => {
      if (refuse) throw new Error("denied");
    });
    const hook = mount<CopyFlash>(() => useCopyFlash(500, write));
    let ok = false;
    await act(async () => {
      ok = await hook.current().copy("text", "row-1");
    });
    expect(ok).toBe(true);
    expect(hook.current().isCopied("row-1")).toBe(true);
    await act(async () => vi.advanceTimersByTime(500));
    expect(hook.current().copied).toBe(false);
    refuse = true;
    await act(async () => {
      ok = await hook.current().copy("text");
    });
    expect(ok).toBe(false);
    expect(hook.current().copiedKey).toBeNull();
  });

  it("useDragReorder reports the dragged row and the row it was dropped on", async () => {
    const moves: [string, string][] = [];
    const hook = mount<DragReorder>(() => useDragReorder("data-row", (from, to) => moves.push([from, to])));
    const target = document.createElement("li");
    target.setAttribute("data-row", "b");
    document.body.append(target);
    document.elementFromPoint = () => target;
    const event = { pointerId: 1, clientX: 0, clientY: 0, currentTarget: document.createElement("span") } as never;
    await act(async () => hook.current().handleProps("a").onPointerDown(event));
    await act(async () => hook.current().handleProps("a").onPointerMove(event));
    expect([hook.current().rowClass("a"), hook.current().rowClass("b")]).toEqual(["dragging", "drag-over"]);
    await act(async () => hook.current().handleProps("a").onPointerUp(event));
    await act(async () => hook.current().handleProps("b").onPointerDown(event));
    await act(async () => hook.current().handleProps("b").onPointerMove(event));
    await act(async () => hook.current().handleProps("b").onPointerUp(event));
    expect(moves).toEqual([["a", "b"]]);
    expect(hook.current().rowClass("a")).toBe("");
  });
});
