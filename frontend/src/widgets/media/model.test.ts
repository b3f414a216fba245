import { describe, expect, it } from "vitest";
import {
  POSITION_LIMIT,
  addToList,
  classifyMediaUrl,
  displayTitle,
  heardPane,
  parseStart,
  placeTexts,
  playableDrops,
  positionKey,
  positionsAfterClear,
  resizePanes,
  resumeClock,
  savePosition,
  type MediaItem,
  type Positions,
} from "./model";

describe("classifyMediaUrl", () => {
  it.each([
    ["  ", "empty"],
    ["/home/me/Music/tone.WAV", "local"],
    ["file:///home/me/clip%20one.mp4", "local"],
    ["/home/me/notes.txt", "invalid"],
    ["youtube.com/watch?v=dQw4w9WgXcQ", "invalid"],
    ["\\\\server\\share\\clip.mp4", "invalid"],
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s", "youtube"],
    ["https://youtu.be/dQw4w9WgXcQ", "youtube"],
    ["https://www.youtube.com/watch?v=dQw4w9WgXc", "iframe"],
    ["https://vimeo.com/123456789/abcdef12", "vimeo"],
    ["https://cdn.example.test/a/clip.MP4?x=1", "video"],
    ["https://cdn.example.test/song.flac", "audio"],
    ["https://cdn.example.test/movie.mkv", "iframe"],
  ])("%s is %s", (text, kind) => {
    expect(classifyMediaUrl(text).kind).toBe(kind);
  });

  it("reads the start second and asks the embed for one second less", () => {
    const youtube = classifyMediaUrl("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s");
    expect(youtube).toMatchObject({ id: "dQw4w9WgXcQ", start: 90 });
    expect(youtube.kind === "youtube" && youtube.src).toContain("start=89");
    expect(classifyMediaUrl("file:///home/me/clip%20one.mp4")).toEqual({ kind: "local", path: "/home/me/clip one.mp4", audio: false });
  });

  it.each([
    ["90", 90],
    ["90s", 90],
    ["2m", 120],
    ["1h2m3s", 3723],
    ["0", 0],
    ["90000", 0],
    ["abc", 0],
  ])("start %s is %i seconds", (text, seconds) => {
    expect(parseStart(text)).toBe(seconds);
  });
});

describe("lists and drops", () => {
  const item = (url: string, at: number, id?: string): MediaItem => ({ url, kind: id ? "youtube" : "video", at, ...(id ? { id } : {}) });

  it("keeps one entry per item, newest first, at most 50", () => {
    let list: MediaItem[] = [];
    for (let i = 0; i < 51; i += 1) list = addToList(list, item(`https://x.test/${i}.mp4`, i));
    expect(list).toHaveLength(50);
    expect(list[49]?.url).toBe("https://x.test/1.mp4");
    list = addToList(list, item("https://x.test/10.mp4", 99));
    expect(list.filter((entry) => entry.url === "https://x.test/10.mp4")).toHaveLength(1);
    expect(list[0]?.at).toBe(99);
    expect(addToList([item("https://youtu.be/a", 1, "dQw4w9WgXcQ")], item("https://youtube.com/watch?v=dQw4w9WgXcQ", 2, "dQw4w9WgXcQ"))).toHaveLength(1);
  });

  it("keeps links and local media from a drop", () => {
    expect(playableDrops(["/a/clip.mp4", "/a/notes.txt", "https://x.test/page", "/a/song.mp3"])).toEqual({
      kept: ["/a/clip.mp4", "https://x.test/page", "/a/song.mp3"],
      refused: 1,
    });
  });

  it("titles a local item by its file name", () => {
    expect(displayTitle({ url: "/home/me/tone.wav", kind: "local", at: 0 })).toBe("tone.wav");
    expect(displayTitle({ url: "https://x.test/a.mp4", kind: "video", at: 0, title: "A" })).toBe("A");
  });
});

describe("positions", () => {
  it.each([
    [25, null],
    [30, "0:30"],
    [90, "1:30"],
    [3725, "1:02:05"],
    [599.9, "9:59"],
  ])("%s seconds resume as %s", (seconds, text) => {
    expect(resumeClock(seconds)).toBe(text);
  });

  it("writes a point only when it moved more than 10 seconds", () => {
    const first = savePosition({}, "k", 40, 1);
    expect(savePosition(first, "k", 50, 2)).toBe(first);
    expect(savePosition(first, "k", 50.5, 3).k).toEqual({ t: 50.5, at: 3 });
  });

  it("keeps the 200 newest points", () => {
    let positions: Positions = {};
    for (let i = 0; i <= POSITION_LIMIT; i += 1) positions = savePosition(positions, `k${i}`, 100, 1000 - i);
    expect(Object.keys(positions)).toHaveLength(POSITION_LIMIT);
    expect(positions.k200).toBeUndefined();
    expect(positions.k0).toBeDefined();
  });

  it.each([
    ["https://youtu.be/dQw4w9WgXcQ?t=5", "dQw4w9WgXcQ"],
    ["file:///home/me/a%20b.mp4", "/home/me/a b.mp4"],
    [" https://x.test/a.mp3 ", "https://x.test/a.mp3"],
    ["https://vimeo.com/123456789", null],
    ["https://x.test/page", null],
  ])("%s keeps its position under %s", (text, key) => {
    expect(positionKey(text)).toBe(key);
  });

  it("clearing a list keeps the positions the other list still needs", () => {
    const later: MediaItem[] = [
      { url: "https://youtu.be/dQw4w9WgXcQ", id: "dQw4w9WgXcQ", kind: "youtube", at: 1 },
      { url: "https://x.test/a.mp4", kind: "video", at: 1 },
    ];
    const history: MediaItem[] = [{ url: "https://x.test/a.mp4", kind: "video", at: 2 }];
    const positions = { dQw4w9WgXcQ: { t: 40, at: 1 }, "https://x.test/a.mp4": { t: 50, at: 1 } };
    expect(positionsAfterClear(positions, later, history)).toEqual({ "https://x.test/a.mp4": { t: 50, at: 1 } });
  });
});

describe("panes", () => {
  it("five texts on one empty pane fill four and drop one", () => {
    expect(placeTexts([""], ["a", "b", " ", "c", "d", "e"], null)).toEqual({ panes: ["a", "b", "c", "d"], placed: ["a", "b", "c", "d", "e"], dropped: 1 });
  });

  it("a drop on the second pane fills it first, then the first empty pane", () => {
    expect(placeTexts(["", "old", ""], ["/v/one.mp4", "/v/two.mp4"], 1).panes).toEqual(["/v/two.mp4", "/v/one.mp4", ""]);
  });

  it.each([
    [["a", "b", "c"], -1, 0],
    [["a", "b", "c"], 2, 2],
    [["", "b", "c"], 0, 1],
    [["a", "b"], -2, -1],
    [["", ""], -1, -1],
  ])("panes %j with choice %i are heard at %i", (panes, choice, heard) => {
    expect(heardPane(panes, choice)).toBe(heard);
  });

  it("cuts and grows the pane list", () => {
    expect(resizePanes(["a", "b", "c", "d"], 2)).toEqual(["a", "b"]);
    expect(resizePanes(["a"], 3)).toEqual(["a", "", ""]);
  });
});
