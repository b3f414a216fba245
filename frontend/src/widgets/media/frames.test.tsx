// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { suspendHeld } from "../../lib/suspend-hold";
import { testRoot, type MemoryStore } from "./media.test-support";
import type { MediaData, MediaView } from "./store";

vi.mock("./store", async () => (await import("./media.test-support")).memoryStores());
vi.mock("../../store", () => ({ onProfileChange: () => undefined }));
vi.mock("../../commands/web", () => ({ httpRequest: () => new Promise(() => undefined) }));
vi.mock("../../commands/keepawake", () => ({ keepAwakeOn: async () => undefined, keepAwakeOff: async () => undefined }));
vi.mock("../../host/drag-drop", () => ({ assetUrl: (path: string) => path, onDragDropEvent: () => () => undefined }));
vi.mock("../../log", async (original) => ({
  ...(await original<typeof import("../../log")>()),
  moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: () => undefined }),
}));
vi.mock("../../i18n", () => ({ useI18n: () => ({ locale: "en", t: (key: string) => key, tn: (key: string) => key }) }));

const stores = (await import("./store")) as unknown as { mediaData: MemoryStore<MediaData>; mediaView: MemoryStore<MediaView> };
const { default: MediaPanel } = await import("./MediaPanel");
const { EmbedFrame } = await import("./frames");

const ID = "dQw4w9WgXcQ";
const YOUTUBE = "https://www.youtube-nocookie.com";
const VIMEO = "https://player.vimeo.com";

const mounted = testRoot();
let posted: [unknown, string][];

beforeEach(() => {
  vi.useFakeTimers();
  posted = [];
  stores.mediaData.reset({ version: 1, url: "", watchLater: [], history: [] });
  stores.mediaView.reset({ version: 1, pos: {} });
});

afterEach(() => vi.useRealTimers());

const frame = () => mounted.container.querySelector("iframe")!;

// The frame's window, which records what the page posts to it.
function recordPosts() {
  const target = frame().contentWindow!;
  target.postMessage = ((message: unknown, origin: string) => posted.push([message, origin])) as Window["postMessage"];
  return target;
}

async function load() {
  recordPosts();
  await act(async () => frame().dispatchEvent(new Event("load")));
}

async function tell(data: unknown, origin: string, source: Window | null = frame().contentWindow) {
  await act(async () => window.dispatchEvent(new MessageEvent("message", { data, origin, source })));
}

const sent = () => posted.map(([message, origin]) => [JSON.parse(message as string), origin]);
const youtube = (event: string, info: unknown) => JSON.stringify({ event, id: 1, channel: "widget", info });

describe("a YouTube frame in the panel", () => {
  async function showPanel(url: string) {
    stores.mediaData.reset({ version: 1, url, watchLater: [{ url, id: ID, kind: "youtube", at: 1 }], history: [{ url, id: ID, kind: "youtube", at: 1 }] });
    await act(async () => mounted.root.render(<MediaPanel />));
  }

  it("asks the player for its events, keeps the position it reports and holds the panel while the time moves", async () => {
    await showPanel(`https://youtu.be/${ID}`);
    const src = frame().src;
    expect(src).toBe(`${YOUTUBE}/embed/${ID}?enablejsapi=1`);
    await load();
    expect(sent()).toEqual([
      [{ event: "command", func: "unMute", args: [] }, YOUTUBE],
      [{ event: "listening", id: expect.any(Number), channel: "widget" }, YOUTUBE],
    ]);

    // Where the player sits before playing is no position reached.
    await tell(youtube("initialDelivery", { currentTime: 0, playerState: -1, videoData: { video_id: ID, title: "Never Gonna" } }), YOUTUBE);
    expect(stores.mediaView.get().pos).toEqual({});
    expect(stores.mediaData.get().history[0]?.title).toBe("Never Gonna");
    expect(stores.mediaData.get().watchLater[0]?.title).toBe("Never Gonna");

    await tell(youtube("infoDelivery", { currentTime: 42.5 }), YOUTUBE);
    expect(stores.mediaView.get().pos[ID]?.t).toBe(42.5);
    expect(suspendHeld()).toBe(false);
    await tell(youtube("infoDelivery", { currentTime: 43.1 }), YOUTUBE);
    expect(suspendHeld()).toBe(true);
    expect(frame().src).toBe(src);
    await tell(youtube("infoDelivery", { currentTime: 60 }), YOUTUBE);
    expect(stores.mediaView.get().pos[ID]?.t).toBe(60);
    expect(frame().src).toBe(src);
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(suspendHeld()).toBe(false);

    // Another origin, another window, or text that is not the player's, changes nothing.
    for (const [data, origin, source] of [
      [youtube("infoDelivery", { currentTime: 300 }), "https://evil.example", frame().contentWindow],
      [youtube("infoDelivery", { currentTime: 300 }), YOUTUBE, window],
      ["{not json", YOUTUBE, frame().contentWindow],
      [youtube("infoDelivery", "300"), YOUTUBE, frame().contentWindow],
    ] as const)
      await tell(data, origin, source);
    expect(stores.mediaView.get().pos[ID]?.t).toBe(60);
  });

  it("forgets the position and leaves watch later when the video ends", async () => {
    await showPanel(`https://www.youtube.com/watch?v=${ID}`);
    await act(async () => stores.mediaView.reset({ version: 1, pos: { [ID]: { t: 200, at: 1 }, other: { t: 50, at: 1 } } }));
    await load();
    await tell(youtube("infoDelivery", { currentTime: 201 }), YOUTUBE);
    await tell(youtube("infoDelivery", { currentTime: 212 }), YOUTUBE);
    expect(suspendHeld()).toBe(true);
    await tell(youtube("infoDelivery", { playerState: 0, currentTime: 213 }), YOUTUBE);
    expect(stores.mediaView.get().pos).toEqual({ other: { t: 50, at: 1 } });
    expect(stores.mediaData.get().watchLater).toEqual([]);
    expect(stores.mediaData.get().history).toHaveLength(1);
    expect(suspendHeld()).toBe(false);
  });

  it.each([
    ["the saved second", `https://youtu.be/${ID}?t=30`, 90, "start=89"],
    ["the link's start when it is later", `https://youtu.be/${ID}?t=1m40s`, 90, "start=99"],
    ["the link's start without a saved second", `https://youtu.be/${ID}?t=1m30s`, null, "start=89"],
    ["the beginning for a second below 3", `https://youtu.be/${ID}`, 2, null],
  ])("resumes from %s", async (_, url, saved, start) => {
    if (saved !== null) stores.mediaView.reset({ version: 1, pos: { [ID]: { t: saved, at: 1 } } });
    await showPanel(url);
    const query = new URL(frame().src).searchParams;
    expect(query.get("enablejsapi")).toBe("1");
    expect(query.get("start")).toBe(start?.slice("start=".length) ?? null);
  });
});

describe("a Vimeo frame", () => {
  const URL_TEXT = "https://vimeo.com/123456789";

  it("asks for the player's events once it is ready and holds the panel while it plays, keeping no position", async () => {
    stores.mediaData.reset({ version: 1, url: URL_TEXT, watchLater: [], history: [] });
    await act(async () => mounted.root.render(<MediaPanel />));
    expect(frame().src).toBe(`${VIMEO}/video/123456789`);
    recordPosts();
    await tell({ event: "ready", player_id: "x" }, VIMEO);
    expect(sent()).toEqual([
      ...["play", "playProgress", "timeupdate", "pause", "finish", "ended"].map((value) => [{ method: "addEventListener", value }, VIMEO]),
      [{ method: "setVolume", value: 1 }, VIMEO],
    ]);
    await tell(JSON.stringify({ event: "playProgress", data: { seconds: 80, percent: 0.2, duration: 400 } }), VIMEO);
    expect(suspendHeld()).toBe(true);
    await act(async () => vi.advanceTimersByTime(9_000));
    await tell({ event: "timeupdate", data: { seconds: 89 } }, VIMEO);
    await act(async () => vi.advanceTimersByTime(9_000));
    expect(suspendHeld()).toBe(true);
    await tell({ event: "pause" }, VIMEO);
    expect(suspendHeld()).toBe(false);
    await tell({ event: "play" }, YOUTUBE);
    expect(suspendHeld()).toBe(false);
    expect(stores.mediaView.get().pos).toEqual({});
  });
});

describe("a frame of the media window", () => {
  it("is built muted when not heard and turns its sound on by message, never reloading", async () => {
    const url = `https://www.youtube.com/watch?v=${ID}`;
    const frameOf = (muted: boolean) => <EmbedFrame key={url} url={url} muted={muted} title="pane" className="media-pane-frame" holdWhilePlaying={false} />;
    await act(async () => mounted.root.render(frameOf(true)));
    const src = frame().src;
    expect(src).toBe(`${YOUTUBE}/embed/${ID}?enablejsapi=1&mute=1`);
    await load();
    posted.length = 0;
    await act(async () => mounted.root.render(frameOf(false)));
    expect(sent()).toEqual([[{ event: "command", func: "unMute", args: [] }, YOUTUBE]]);
    expect(frame().src).toBe(src);
    await tell(youtube("infoDelivery", { currentTime: 20 }), YOUTUBE);
    await tell(youtube("infoDelivery", { currentTime: 21 }), YOUTUBE);
    expect(suspendHeld()).toBe(false);
    expect(stores.mediaView.get().pos[ID]?.t).toBe(20);
  });
});
