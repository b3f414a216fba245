import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import { register } from "../../i18n";
import type { NewsConfig, NotifiedMemory } from "./records";
import { en, es } from "./texts";

// The fetched-text path over in-memory stores, the real notification gate
// (with its own switches) and a logger that keeps its lines.
const world = vi.hoisted(() => ({
  configs: new Map<string, NewsConfig>(),
  memories: new Map<string, NotifiedMemory>(),
  cached: new Map<string, unknown>(),
  muted: new Set<string>(),
  posted: [] as { title: string; body: string }[],
  lines: [] as string[],
  onMemoryLoad: (_instance: string): void => undefined,
}));

vi.mock("./records", () => ({
  newsConfigStore: (instance: string) => ({ load: async () => world.configs.get(instance) }),
  notifiedStore: (instance: string) => ({
    load: async () => {
      world.onMemoryLoad(instance);
      return world.memories.get(instance);
    },
    mutate: async (change: (current: NotifiedMemory) => NotifiedMemory) => {
      world.memories.set(instance, change(world.memories.get(instance) ?? { version: 1, notifiedIds: [], seeded: false }));
    },
  }),
  newsFeedCache: () => ({ put: async (instance: string, value: unknown) => void world.cached.set(instance, value) }),
}));
vi.mock("../notif-history", async (original) => {
  const real = await original<typeof import("../notif-history")>();
  return {
    notify: (source: string, title: string, body: string) =>
      real.notifyWith(
        {
          allowed: (module) => !world.muted.has(module),
          permitted: async () => true,
          post: async (postedTitle, postedBody) => void world.posted.push({ title: postedTitle, body: postedBody }),
          record: async () => undefined,
          now: () => 0,
        },
        source,
        title,
        body,
      ),
  };
});
vi.mock("../../log", async (original) => {
  const real = await original<typeof import("../../log")>();
  const keep = (level: string) => (line: string) => void world.lines.push(`${level} ${line}`);
  return { ...real, moduleLogger: () => ({ info: keep("info"), warn: keep("warn"), error: keep("error"), debug: keep("debug") }) };
});
vi.mock("../../usage", () => ({ interfaceLanguage: () => "en" }));

const { newsInstances, onNewsFetched, watchSignature } = await import("./watch-service");
const { raiseSourceEpoch } = await import("./source-epoch");
const unregister = register("news", { es, en });
afterAll(unregister);

const LOCATION = "https://news.example/feed.json";
const feedText = (...ids: string[]) => JSON.stringify({ updatedAt: "2024-05-01", items: ids.map((id) => ({ id, title: `Item ${id}` })) });
const fetched = (text: string, location = LOCATION) => onNewsFetched({ instance: "N1", text, location: ` ${location} `, at: 42 });

beforeEach(() => {
  world.configs.set("N1", {
    version: 1,
    kind: "url",
    location: LOCATION,
    token: "",
    staleHours: 336,
    jobFeed: false,
    maxItems: 0,
    watch: true,
    intervalMin: 60,
    readIds: [],
  });
  world.memories.clear();
  world.cached.clear();
  world.muted.clear();
  world.posted.length = 0;
  world.lines.length = 0;
  world.onMemoryLoad = () => undefined;
});

describe("a fetched news text", () => {
  it("sets the baseline first, then raises one notification for two new items", async () => {
    await fetched(feedText("a", "b"));
    expect(world.posted).toEqual([]);
    expect(world.lines).toContain("info «N1»: línea de base establecida (2 ítems)");
    expect(world.memories.get("N1")).toMatchObject({ notifiedIds: ["a", "b"], seeded: true });
    expect(world.cached.get("N1")).toMatchObject({ src: `url::${LOCATION}`, requestedAt: 42 });

    await fetched(feedText("c", "a", "d", "b"));
    expect(world.posted).toEqual([{ title: "News · N1", body: "2 new items" }]);
    expect(world.lines).toContain("info «N1»: 2 novedad(es)");
    expect(world.memories.get("N1")?.notifiedIds).toEqual(["c", "a", "d", "b"]);
  });

  it("muted, announces nothing, and the items stay known once unmuted", async () => {
    await fetched(feedText("a"));
    world.muted.add("news");
    await fetched(feedText("a", "b", "c"));
    world.muted.clear();
    await fetched(feedText("a", "b", "c"));
    expect(world.posted).toEqual([]);
    await fetched(feedText("a", "b", "c", "d"));
    expect(world.posted).toEqual([{ title: "News · N1", body: "1 new item" }]);
  });

  it.each([
    [
      "of the source before a change of location",
      () => void 0,
      "https://old.example/feed.json",
      "info «N1»: llegó una ronda de la fuente anterior, se descarta",
    ],
    ["that raced with a change of the source", () => raiseSourceEpoch("N1"), LOCATION, "info «N1»: la fuente cambió mientras llegaba la ronda, se descarta"],
  ])("is dropped when it is %s", async (_name, duringLoad, location, line) => {
    world.memories.set("N1", { version: 1, notifiedIds: ["a"], seeded: true });
    world.onMemoryLoad = duringLoad;
    await fetched(feedText("a", "b"), location);
    expect(world.lines).toEqual([line]);
    expect(world.memories.get("N1")).toEqual({ version: 1, notifiedIds: ["a"], seeded: true });
    expect(world.cached.size).toBe(0);
    expect(world.posted).toEqual([]);
  });
});

describe("news watch service", () => {
  it("signs the targets so that any change restarts the watch", () => {
    expect(watchSignature([])).toBe("off");
    const one = { instance: "a", kind: "url" as const, location: "https://a.example/f", token: "t", intervalMin: 60 };
    expect(watchSignature([one])).toBe("on|a\u0000url\u0000https://a.example/f\u0000t\u000060");
    expect(watchSignature([one, { ...one, instance: "b", token: "" }])).toBe(
      "on|a\u0000url\u0000https://a.example/f\u0000t\u000060b\u0000url\u0000https://a.example/f\u0000\u000060",
    );
    expect(watchSignature([{ ...one, token: "u" }])).not.toBe(watchSignature([one]));
  });

  it("collects the news instances of every tab in order", () => {
    const layout = {
      userTabs: [{ name: "Mine", space: "s" }],
      tabDashboards: { dashboards: [{ type: "news", name: "N1" }, "legacy-metrics", { type: "metrics", name: "M" }], Mine: [{ type: "news", name: "N2" }] },
    };
    expect(newsInstances(layout)).toEqual(["N1", "N2"]);
  });
});
