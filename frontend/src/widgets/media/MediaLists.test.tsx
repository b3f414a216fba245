// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "./model";

vi.mock("../../commands/files", () => ({ mediaAllowFile: async () => undefined }));
vi.mock("../../commands/keepawake", () => ({ keepAwakeOn: async () => undefined, keepAwakeOff: async () => undefined }));
vi.mock("../../host/drag-drop", () => ({ assetUrl: (path: string) => path }));
vi.mock("../../log", () => ({ moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: () => undefined }) }));
vi.mock("./store", () => ({}));
vi.mock("../../store", () => ({ onProfileChange: () => undefined }));
const requested = vi.hoisted(() => [] as string[]);
vi.mock("../../commands/web", () => ({
  httpRequest: (_method: string, url: string) => {
    requested.push(url);
    return Promise.resolve({ ok: false, body: "" });
  },
}));
const EMPTY_LATER = "Nothing saved to watch later yet. Use the \uFF0B to save a video.";
vi.mock("../../i18n", () => ({
  useI18n: () => ({
    locale: "en",
    t: (key: string, values?: { at?: string }) => (key === "media.emptyLater" ? EMPTY_LATER : values?.at ? `${key} ${values.at}` : key),
    tn: (key: string) => key,
  }),
}));

const { MediaLists } = await import("./players");

const later: MediaItem[] = [
  { url: "https://www.youtube.com/watch?v=dQw4w9WgXcQ", id: "dQw4w9WgXcQ", kind: "youtube", at: 2 },
  { url: "/home/me/clip.mp4", kind: "local", at: 1 },
];

let host: HTMLDivElement;
let root: Root;
const onClearAll = vi.fn();
const onPick = vi.fn();

beforeEach(async () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  onClearAll.mockClear();
  onPick.mockClear();
  requested.length = 0;
  await act(async () =>
    root.render(
      <MediaLists
        tab="watchLater"
        onTab={() => undefined}
        watchLater={later}
        history={[]}
        positions={{ "/home/me/clip.mp4": { t: 3725, at: 1 }, dQw4w9WgXcQ: { t: 20, at: 1 } }}
        onPick={onPick}
        onRemove={() => undefined}
        onClearAll={onClearAll}
      />,
    ),
  );
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const clearAll = () => host.querySelector<HTMLButtonElement>(".media-clear-all")!;

describe("MediaLists", () => {
  it("shows each item's thumbnail, title and resume point and loads it on click", async () => {
    const items = [...host.querySelectorAll(".media-item")];
    expect(items.map((item) => item.querySelector(".media-item-title")?.textContent)).toEqual(["https://www.youtube.com/watch?v=dQw4w9WgXcQ", "clip.mp4"]);
    expect(items[0]?.querySelector("img")?.getAttribute("src")).toBe("https://i.ytimg.com/vi/dQw4w9WgXcQ/mqdefault.jpg");
    expect(items[0]?.querySelector(".media-item-resume")).toBeNull();
    expect(items[1]?.querySelector(".media-item-resume")?.textContent).toBe("media.resumeAt 1:02:05");
    await act(async () => items[1]?.querySelector<HTMLButtonElement>(".media-item-open")?.click());
    expect(onPick).toHaveBeenCalledWith("/home/me/clip.mp4");
  });

  it("asks for the titles of the shown YouTube items that have none", () => {
    expect(requested).toEqual([expect.stringContaining("watch%3Fv%3DdQw4w9WgXcQ")]);
  });

  it("clears only on a second click, and leaving the button disarms it", async () => {
    await act(async () => clearAll().click());
    expect(clearAll().textContent).toBe("media.clearAllConfirmLater");
    expect(onClearAll).not.toHaveBeenCalled();
    await act(async () => clearAll().dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    expect(clearAll().textContent).toBe("media.clearAll");
    await act(async () => clearAll().click());
    await act(async () => clearAll().click());
    expect(onClearAll).toHaveBeenCalledTimes(1);
  });

  it("draws the save button's icon where the empty list's text names it with a fullwidth plus", async () => {
    await act(async () =>
      root.render(
        <MediaLists
          tab="watchLater"
          onTab={() => undefined}
          watchLater={[]}
          history={[]}
          positions={{}}
          onPick={onPick}
          onRemove={() => undefined}
          onClearAll={onClearAll}
        />,
      ),
    );
    const note = host.querySelector(".media-note")!;
    expect(note.textContent).toBe("Nothing saved to watch later yet. Use the  to save a video.");
    expect(note.querySelector("svg[role=img]")?.getAttribute("aria-label")).toBe("media.addLater");
  });
});
