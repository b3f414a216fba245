import { describe, expect, it } from "vitest";
import type { CacheEntry } from "../../store/cache-entries";
import { isStale, nextRefreshDelay, sameSource, shouldCatchUp, tokenKey, tokenToKeep, findProvisionedUrl } from "./rules";
import { FeedRefresher, fetchFeedText, tokenMayGoTo, TOKEN_OVER_PLAIN_HTTP, type FeedCacheValue } from "./source";

describe("feed source rules", () => {
  it.each([
    ["news", "Noticias 1", "news.Noticias_201.token"],
    ["metrics", "añ.b-c", "metrics.a_C3_B1.b-c.token"],
    ["news", "x".repeat(81), `news.${"x".repeat(64)}_H`],
  ])("token key of %s %s", (widget, instance, expected) => {
    expect(tokenKey(widget, instance).startsWith(expected)).toBe(true);
  });

  it("compares addresses by origin, path and sorted query", () => {
    expect(sameSource({ kind: "url", location: "https://a.example/f?b=2&a=1#top" }, { kind: "url", location: " https://A.example/f?a=1&b=2" })).toBe(true);
    expect(sameSource({ kind: "url", location: "https://a.example/f" }, { kind: "url", location: "https://a.example/g" })).toBe(false);
    expect(sameSource({ kind: "file", location: " ~/f.json" }, { kind: "file", location: "~/f.json " })).toBe(true);
    expect(findProvisionedUrl([{ name: "n", tab: "t", kind: "url", location: "https://a.example/?y=1&x=2" }], "https://a.example/?x=2&y=1")).toEqual({
      name: "n",
      tab: "t",
    });
  });

  it("keeps a token only for the same source or when asked", () => {
    const current = { kind: "url" as const, location: "https://a.example/f" };
    expect(tokenToKeep(current, { location: "https://a.example/f#x" }, "t", false)).toBe("t");
    expect(tokenToKeep(current, { location: "https://b.example/f" }, "t", false)).toBe("");
    expect(tokenToKeep(current, { location: "https://b.example/f" }, "t", true)).toBe("t");
  });

  it.each([
    [{ at: 0, failed: true, errors: 1 }, 900_000, 15_000],
    [{ at: 0, failed: true, errors: 2 }, 900_000, 60_000],
    [{ at: 0, failed: true, errors: 3 }, 900_000, 300_000],
    [{ at: 0, failed: true, errors: 4 }, 900_000, 900_000],
    [{ at: 0, failed: true, errors: 4 }, 0, 300_000],
    [{ at: 0, failed: false, errors: 0 }, 900_000, 900_000],
    [{ at: 0, failed: false, errors: 0 }, 0, null],
  ])("after %o with refreshMs %d the next refresh is %s", (last, refreshMs, expected) => {
    expect(nextRefreshDelay(last, refreshMs)).toBe(expected);
  });

  it("catches up after a failure 10 s old or a success refreshMs old", () => {
    expect(shouldCatchUp({ at: 0, failed: true, errors: 1 }, 10_000, 900_000)).toBe(true);
    expect(shouldCatchUp({ at: 0, failed: true, errors: 1 }, 9_999, 900_000)).toBe(false);
    expect(shouldCatchUp({ at: 0, failed: false, errors: 0 }, 900_000, 900_000)).toBe(true);
    expect(isStale("2024-01-01T00:00:00Z", 1, Date.parse("2024-01-01T01:00:01Z"))).toBe(true);
    expect(isStale("nonsense", 1, 0)).toBe(false);
  });
});

function memoryCache<F>() {
  const entries: Record<string, CacheEntry<FeedCacheValue<F>>> = {};
  return {
    entries,
    peek: (key: string) => entries[key] ?? null,
    put: (key: string, value: FeedCacheValue<F>) => {
      entries[key] = { v: value, at: value.requestedAt };
      return Promise.resolve();
    },
  };
}

describe("FeedRefresher", () => {
  const source = { kind: "url" as const, location: " https://a.example/feed " };

  it("writes the parsed feed under the instance and counts failures", async () => {
    const cache = memoryCache<string>();
    let answer: Promise<string> = Promise.resolve("hello");
    let clock = 1000;
    const refresher = new FeedRefresher<string>({
      cache,
      cacheKey: "n1",
      parse: (text) => (text === "bad" ? { error: "no parsea" } : { feed: text.toUpperCase() }),
      fetchText: () => answer,
      now: () => clock,
    });
    expect(await refresher.refresh(source, "")).toEqual({ kind: "done", record: { at: 1000, failed: false, errors: 0 } });
    expect(cache.entries.n1?.v).toEqual({ src: "url::https://a.example/feed", feed: "HELLO", requestedAt: 1000 });
    clock = 2000;
    answer = Promise.resolve("bad");
    expect(await refresher.refresh(source, "")).toEqual({ kind: "failed", record: { at: 2000, failed: true, errors: 1 }, error: "no parsea" });
    answer = Promise.reject("HTTP 500 Internal Server Error");
    expect(await refresher.refresh(source, "")).toMatchObject({ record: { errors: 2 }, error: "HTTP 500 Internal Server Error" });
    expect(cache.entries.n1?.v.feed).toBe("HELLO");
  });

  it("drops an answer that a newer request overtook", async () => {
    const cache = memoryCache<string>();
    const answers: ((text: string) => void)[] = [];
    const refresher = new FeedRefresher<string>({
      cache,
      cacheKey: "n1",
      parse: (text) => ({ feed: text }),
      fetchText: () => new Promise<string>((resolve) => answers.push(resolve)),
      now: () => 5,
    });
    const older = refresher.refresh(source, "");
    const newer = refresher.refresh(source, "");
    answers[1]?.("new");
    answers[0]?.("old");
    expect(await older).toEqual({ kind: "superseded" });
    expect(await newer).toMatchObject({ kind: "done" });
    expect(cache.entries.n1?.v.feed).toBe("new");
  });
});

describe("feed tokens", () => {
  it.each([
    ["https://a.example/feed", true],
    ["http://a.example/feed", false],
    [" http://127.0.0.1:8080/feed", true],
    ["http://localhost/feed", true],
    ["http://[::1]:9/feed", true],
    ["http://127.0.0.1.example/feed", false],
  ])("a token may go to %s: %s", (location, allowed) => {
    expect(tokenMayGoTo(location)).toBe(allowed);
  });

  it("refuses to send a token over plain http before any request", async () => {
    await expect(fetchFeedText("url", "http://a.example/feed", " t ")).rejects.toThrow(TOKEN_OVER_PLAIN_HTTP);
  });
});
