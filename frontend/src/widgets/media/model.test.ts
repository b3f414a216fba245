import { describe, expect, it } from "vitest";
import { addToList, classifyMediaUrl, displayTitle, parseStart, playableDrops, type MediaItem } from "./model";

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
