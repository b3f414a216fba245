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
  players: [] as { name: string; bundleId: string }[],
  listed: [] as string[],
  refusal: null as string | null,
}));

vi.mock("../../commands/files", () => ({
  mediaAllowFile: async (path: string) => {
    host.allowed.push(path);
    if (host.refusal) throw host.refusal;
    return { path, name: path.split("/").pop(), size: 1, ext: "mp4" };
  },
  mediaPlayers: async (path: string) => {
    host.listed.push(path);
    if (host.refusal) throw host.refusal;
    return host.players;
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
  useI18n: () => ({
    locale: "en",
    t: (key: string, values?: Record<string, string>) => (values ? [key, ...Object.values(values)].join(" ") : key),
    tn: (key: string) => key,
  }),
}));

const { LocalMediaPlayer } = await import("./players");
const { testRoot } = await import("./media.test-support");

const mounted = testRoot();

beforeEach(() => {
  Object.assign(host, { windows: false, installed: {}, asked: [], opened: [], openError: null, allowed: [], players: [], listed: [], refusal: null });
});

async function show(path: string) {
  await act(async () => mounted.root.render(<LocalMediaPlayer path={path} audio={false} ready muted={false} resume={0} />));
}

const buttons = () => [...mounted.container.querySelectorAll<HTMLButtonElement>(".media-open-with")];
const texts = () => [...mounted.container.querySelectorAll("p")].map((line) => line.textContent);

describe("LocalMediaPlayer's external players", () => {
  it("offers the installed players of the file's type for a container the page cannot decode, never admitting the file", async () => {
    host.players = [
      { name: "mpv Media Player", bundleId: "mpv.desktop" },
      { name: "VLC media player", bundleId: "vlc.desktop" },
    ];
    await show("/films/trip.MKV");
    expect(host.allowed).toEqual([]);
    expect(host.listed).toEqual(["/films/trip.MKV"]);
    expect(host.asked).toEqual([]);
    expect(buttons().map((button) => [button.textContent, button.title])).toEqual([
      ["mpv Media Player", "media.local.openIn mpv Media Player"],
      ["VLC media player", "media.local.openIn VLC media player"],
    ]);
    expect(texts()).toEqual(["media.local.cantPlay", "trip.MKV"]);
    await act(async () => buttons()[1]?.click());
    expect(host.opened).toEqual([[{ name: "VLC media player", bundleId: "vlc.desktop", path: null }, "/films/trip.MKV"]]);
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

  it.each([
    ["player-missing (name=VLC)", "media.local.refusal.playerMissing VLC"],
    ["player-failed (name=VLC, errno=13, error=Permission denied (os error 13))", "media.local.refusal.playerFailed VLC 13 media.local.refusal.denied"],
    // A text the page does not know is shown as it came.
    ["algo nuevo se rompió", "algo nuevo se rompió"],
  ])("words a player that cannot be started in the page's language, still offering the players: %s", async (refusal, hint) => {
    host.players = [{ name: "VLC", bundleId: "vlc.desktop" }];
    host.openError = refusal;
    await show("/films/trip.mkv");
    await act(async () => buttons()[0]?.click());
    expect(texts()).toEqual(["media.local.openFailed", "trip.mkv", hint]);
    expect(buttons().map((button) => button.textContent)).toEqual(["VLC"]);
  });

  it("offers the players once the page's own player fails to decode an admitted file", async () => {
    host.players = [{ name: "Celluloid", bundleId: "io.github.celluloid_player.Celluloid.desktop" }];
    await show("/films/trip.mp4");
    expect(host.allowed).toEqual(["/films/trip.mp4"]);
    expect(host.asked).toEqual([]);
    await act(async () => mounted.container.querySelector("video")?.dispatchEvent(new Event("error")));
    expect(texts()).toEqual(["media.local.cantPlay", "trip.mp4"]);
    expect(buttons().map((button) => button.textContent)).toEqual(["Celluloid"]);
  });

  // A file the page plays is refused by its admission; one only a player
  // opens, by the players' list, before any player is offered.
  it.each(
    [
      ["a path that leads nowhere", "no se pudo resolver «/films/gone»: No such file or directory (os error 2)", "media.local.notFound"],
      ["a folder", "«/films» no es un archivo", "media.local.notAFile"],
      ["a scope that refuses", "no se pudo habilitar el archivo: fuera del alcance", "media.local.missing"],
    ].flatMap(([name, refusal, sentence]) => ["mp4", "mkv"].map((extension) => [name, extension, refusal, sentence])),
  )("words a refused path in one sentence of its own: %s (.%s)", async (_, extension, refusal, sentence) => {
    host.players = [{ name: "VLC", bundleId: "vlc.desktop" }];
    host.refusal = refusal!;
    await show(`/films/gone.${extension}`);
    expect(texts()).toEqual([sentence, `gone.${extension}`]);
    expect(buttons()).toEqual([]);
  });

  it("drops the last file's failure when another file is chosen", async () => {
    host.refusal = "no se pudo resolver «/films/gone.mp4»: No such file or directory (os error 2)";
    await show("/films/gone.mp4");
    host.refusal = null;
    await show("/films/trip.mp4");
    expect(texts()).toEqual([]);
    expect(mounted.container.querySelector("video")).not.toBeNull();
    host.refusal = "no se pudo resolver «/films/gone.mp4»: No such file or directory (os error 2)";
    await show("/films/gone.mp4");
    host.refusal = null;
    await show("/films/trip.mkv");
    expect(texts()).toEqual(["media.local.cantPlay", "trip.mkv", "media.local.noPlayer"]);
  });
});
