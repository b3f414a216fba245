// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppRef } from "../../commands/files";

const host = vi.hoisted(() => ({
  windows: false,
  installed: {} as Record<string, boolean | "fails">,
  asked: [] as AppRef[],
  opened: [] as [AppRef, string][],
  openError: null as string | null,
  allowed: [] as string[],
}));

vi.mock("../../commands/files", () => ({
  mediaAllowFile: async (path: string) => {
    host.allowed.push(path);
    return { path, name: path.split("/").pop(), size: 1, ext: "mp4" };
  },
  mediaOpenWith: async (app: AppRef, path: string) => {
    host.opened.push([app, path]);
    if (host.openError) throw host.openError;
  },
}));
vi.mock("../../commands/desktop", () => ({
  appStatus: async (app: AppRef) => {
    host.asked.push(app);
    const installed = host.installed[app.name];
    if (installed === "fails") throw "app_status: bridge unreachable";
    return { installed: installed === true, icon: null };
  },
}));
vi.mock("../../lib/platform", () => ({
  get isWindows() {
    return host.windows;
  },
}));
vi.mock("../../commands/keepawake", () => ({ keepAwakeOn: async () => undefined, keepAwakeOff: async () => undefined }));
vi.mock("../../host/drag-drop", () => ({ assetUrl: (path: string) => `asset:${path}` }));
vi.mock("../../log", async (original) => ({
  ...(await original<typeof import("../../log")>()),
  moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: () => undefined }),
}));
vi.mock("./store", () => ({}));
vi.mock("../../i18n", () => ({
  useI18n: () => ({ locale: "en", t: (key: string, values?: { app?: string }) => (values?.app ? `${key} ${values.app}` : key), tn: (key: string) => key }),
}));

const { LocalMediaPlayer } = await import("./players");
const { testRoot } = await import("./media.test-support");

const mounted = testRoot();

beforeEach(() => {
  Object.assign(host, { windows: false, installed: {}, asked: [], opened: [], openError: null, allowed: [] });
});

async function show(path: string) {
  await act(async () => mounted.root.render(<LocalMediaPlayer path={path} audio={false} ready muted={false} resume={0} />));
}

const buttons = () => [...mounted.container.querySelectorAll<HTMLButtonElement>(".media-open-with")];
const texts = () => [...mounted.container.querySelectorAll("p")].map((line) => line.textContent);

describe("LocalMediaPlayer's external players", () => {
  it("offers the installed players in list order for a container the page cannot decode, never admitting the file", async () => {
    host.installed = { VLC: true, IINA: "fails", "QuickTime Player": true };
    await show("/films/trip.MKV");
    expect(host.allowed).toEqual([]);
    expect(host.asked).toEqual([
      { name: "VLC", bundleId: "org.videolan.vlc", path: null },
      { name: "IINA", bundleId: "com.colliderli.iina", path: null },
      { name: "QuickTime Player", bundleId: "com.apple.QuickTimePlayerX", path: null },
    ]);
    expect(buttons().map((button) => [button.textContent, button.title])).toEqual([
      ["VLC", "media.local.openIn VLC"],
      ["QuickTime Player", "media.local.openIn QuickTime Player"],
    ]);
    expect(texts()).toEqual(["media.local.cantPlay", "trip.MKV"]);
    await act(async () => buttons()[0]?.click());
    expect(host.opened).toEqual([[{ name: "VLC", bundleId: null, path: null }, "/films/trip.MKV"]]);
  });

  it("asks Windows for its own players by name", async () => {
    host.windows = true;
    host.installed = { "mpv.net": true };
    await show("C:\\films\\trip.avi");
    expect(host.asked.map((app) => [app.name, app.bundleId])).toEqual([
      ["VLC media player", null],
      ["mpv.net", null],
      ["MPC-HC", null],
      ["PotPlayer", null],
    ]);
    expect(buttons().map((button) => button.textContent)).toEqual(["mpv.net"]);
  });

  it("tells how to get a player when none is installed", async () => {
    await show("/films/trip.wmv");
    expect(buttons()).toEqual([]);
    expect(texts()).toEqual(["media.local.cantPlay", "trip.wmv", "media.local.noPlayer"]);
  });

  it("shows a player that cannot be started with the back end's text, still offering the players", async () => {
    host.installed = { VLC: true };
    host.openError = "«VLC» no está instalado";
    await show("/films/trip.mkv");
    await act(async () => buttons()[0]?.click());
    expect(texts()).toEqual(["media.local.openFailed", "trip.mkv", "«VLC» no está instalado"]);
    expect(buttons().map((button) => button.textContent)).toEqual(["VLC"]);
  });

  it("offers the players once the page's own player fails to decode an admitted file", async () => {
    host.installed = { IINA: true };
    await show("/films/trip.mp4");
    expect(host.allowed).toEqual(["/films/trip.mp4"]);
    expect(host.asked).toEqual([]);
    await act(async () => mounted.container.querySelector("video")?.dispatchEvent(new Event("error")));
    expect(texts()).toEqual(["media.local.cantPlay", "trip.mp4"]);
    expect(buttons().map((button) => button.textContent)).toEqual(["IINA"]);
  });
});
