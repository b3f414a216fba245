import { beforeEach, describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => ({ on: [] as string[], off: [] as string[] }));
vi.mock("../../commands/keepawake", () => ({
  keepAwakeOn: (owner: string) => {
    calls.on.push(owner);
    return Promise.resolve();
  },
  keepAwakeOff: (owner: string) => {
    calls.off.push(owner);
    return Promise.resolve();
  },
}));
vi.mock("../../lib/window-label", () => ({ windowLabel: () => "widget-media" }));
const web = vi.hoisted(() => ({
  requests: [] as unknown[][],
  answer: (): Promise<unknown> => Promise.resolve({ ok: true, body: "{}" }),
  profileChanged: [] as (() => void)[],
}));
vi.mock("../../commands/web", () => ({
  httpRequest: (...args: unknown[]) => {
    web.requests.push(args);
    return web.answer();
  },
}));
vi.mock("../../store", () => ({ onProfileChange: (listener: () => void) => web.profileChanged.push(listener) }));
vi.mock("./store", async () => (await import("./media.test-support")).memoryStores());

const { addLater, fetchTitle, playerStarted, playerStopped, recordPlayed, toggleLater } = await import("./library");
const { mediaData } = (await import("./store")) as unknown as ReturnType<typeof import("./media.test-support").memoryStores>;

describe("the page's keep-awake hold", () => {
  beforeEach(() => {
    calls.on.length = 0;
    calls.off.length = 0;
  });

  it("two players take it once and give it back when the second stops", () => {
    playerStarted();
    playerStarted();
    playerStopped();
    expect(calls).toEqual({ on: ["media@widget-media"], off: [] });
    playerStopped();
    playerStopped();
    expect(calls).toEqual({ on: ["media@widget-media"], off: ["media@widget-media"] });
  });
});

describe("YouTube titles", () => {
  const ID = "dQw4w9WgXcQ";
  const LINK = `https://youtu.be/${ID}`;
  const OEMBED = "https://www.youtube.com/oembed?format=json&url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3DdQw4w9WgXcQ";
  const other = { url: "https://example.com/a.mp4", kind: "video" as const, at: 1 };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const titles = () => [...mediaData.get().watchLater, ...mediaData.get().history].map((item) => [item.url, item.title]);

  beforeEach(() => {
    // Forgets the ids fetched by the case before.
    for (const listener of web.profileChanged) listener();
    web.requests.length = 0;
    web.answer = () => Promise.resolve({ ok: true, status: 200, body: JSON.stringify({ title: "Never Gonna", author_name: "Rick" }) });
    mediaData.reset({ version: 1, url: "", watchLater: [], history: [other] });
  });

  it("asks the oEmbed endpoint through the back end and titles the video's items, leaving a list without them as it was", async () => {
    const history = mediaData.get().history;
    addLater(`https://www.youtube.com/watch?v=${ID}`);
    await settle();
    expect(web.requests).toEqual([["GET", OEMBED, [], null]]);
    expect(mediaData.get().history).toBe(history);
    expect(titles()).toEqual([
      [`https://www.youtube.com/watch?v=${ID}`, "Never Gonna"],
      [other.url, undefined],
    ]);
  });

  it("fetches an id once, also while a fetch for it runs, and titles the items added later, until the profile changes", async () => {
    toggleLater(LINK);
    void fetchTitle(ID);
    await settle();
    recordPlayed(LINK);
    recordPlayed(other.url);
    recordPlayed(`https://www.youtube.com/shorts/${ID}`);
    await settle();
    expect(web.requests).toHaveLength(1);
    expect(titles()).toEqual([
      [LINK, "Never Gonna"],
      [`https://www.youtube.com/shorts/${ID}`, "Never Gonna"],
      [other.url, undefined],
    ]);
    for (const listener of web.profileChanged) listener();
    await fetchTitle(ID);
    expect(web.requests).toHaveLength(2);
  });

  it("never asks for other links", async () => {
    recordPlayed("https://vimeo.com/123456789");
    addLater(other.url);
    recordPlayed("/films/trip.mp4");
    await settle();
    expect(web.requests).toEqual([]);
  });

  it.each([
    ["a refusal", () => Promise.resolve({ ok: false, status: 404, body: JSON.stringify({ title: "x" }) })],
    ["a body that is not JSON", () => Promise.resolve({ ok: true, status: 200, body: "<html>" })],
    ["an answer without a title", () => Promise.resolve({ ok: true, status: 200, body: JSON.stringify({ title: "" }) })],
    ["a failed request", () => Promise.reject("http_request: bridge unreachable")],
  ])("leaves the title empty after %s and asks again later", async (_, answer) => {
    web.answer = answer;
    recordPlayed(LINK);
    await settle();
    expect(titles()).toEqual([
      [LINK, undefined],
      [other.url, undefined],
    ]);
    await fetchTitle(ID);
    expect(web.requests).toHaveLength(2);
  });
});
