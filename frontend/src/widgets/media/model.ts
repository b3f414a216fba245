// The media widget's link rules: what a pasted or dropped text is and how it plays.

export type MediaKind = "empty" | "local" | "invalid" | "youtube" | "vimeo" | "video" | "audio" | "iframe";

export const LOCAL_VIDEO_EXTENSIONS = ["mp4", "webm", "ogv", "mov", "m4v", "mkv", "avi", "flv", "ts", "m2ts", "mts", "wmv", "mpg", "mpeg", "3gp", "divx"];
export const LOCAL_AUDIO_EXTENSIONS = ["mp3", "wav", "ogg", "oga", "m4a", "aac", "flac", "opus", "wma", "aiff", "aif"];
// Containers the web view does not decode: they go to an external player.
export const EXTERNAL_ONLY_EXTENSIONS = ["mkv", "avi", "flv", "ts", "m2ts", "mts", "wmv", "mpg", "mpeg", "divx", "wma"];

const REMOTE_VIDEO = ["mp4", "webm", "ogv", "mov", "m4v"];
const REMOTE_AUDIO = ["mp3", "wav", "ogg", "m4a", "aac", "flac"];
const YOUTUBE_HOSTS = ["youtube.com", "m.youtube.com", "music.youtube.com", "youtube-nocookie.com"];
const YOUTUBE_ID = /^[A-Za-z0-9_-]{11}$/;

export interface LocalMedia {
  path: string;
  audio: boolean;
}

export type Classified =
  | { kind: "empty" }
  | { kind: "invalid" }
  | { kind: "local"; path: string; audio: boolean }
  | { kind: "youtube"; id: string; start: number; src: string }
  | { kind: "vimeo"; id: string; hash: string | null; src: string }
  | { kind: "video" | "audio" | "iframe"; url: string };

function extensionOf(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function localMediaPath(text: string): LocalMedia | null {
  let path = text.trim();
  if (/^file:/i.test(path)) {
    try {
      path = decodeURIComponent(new URL(path).pathname);
    } catch {
      return null;
    }
    if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  }
  if (!(path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path))) return null;
  const extension = extensionOf(path);
  if (LOCAL_AUDIO_EXTENSIONS.includes(extension)) return { path, audio: true };
  if (LOCAL_VIDEO_EXTENSIONS.includes(extension)) return { path, audio: false };
  return null;
}

// "90", "90s", "2m", "1h2m3s" → seconds; outside 1 to 86400 → 0.
export function parseStart(value: string | null): number {
  if (!value) return 0;
  const match = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s?)?$/.exec(value.trim().toLowerCase());
  if (!match || value.trim() === "") return 0;
  const seconds = Number(match[1] ?? 0) * 3600 + Number(match[2] ?? 0) * 60 + Number(match[3] ?? 0);
  return seconds >= 1 && seconds <= 86400 ? seconds : 0;
}

// The player talks with the page by message (its JS API): position, title, end and sound.
export function youtubeEmbed(id: string, start: number, muted = false): string {
  const query = new URLSearchParams({ enablejsapi: "1" });
  if (start > 2) query.set("start", String(Math.floor(start) - 1));
  if (muted) query.set("mute", "1");
  const text = query.toString();
  return `https://www.youtube-nocookie.com/embed/${id}${text ? `?${text}` : ""}`;
}

export function vimeoPlayer(id: string, hash: string | null, muted = false): string {
  const query = new URLSearchParams();
  if (hash) query.set("h", hash);
  if (muted) query.set("muted", "1");
  const text = query.toString();
  return `https://player.vimeo.com/video/${id}${text ? `?${text}` : ""}`;
}

function youtubeId(url: URL, host: string): string | null {
  if (host === "youtu.be") return url.pathname.split("/")[1] ?? null;
  if (!YOUTUBE_HOSTS.includes(host)) return null;
  const v = url.searchParams.get("v");
  if (v !== null) return v;
  const match = /^\/(?:embed|shorts|live|v)\/([A-Za-z0-9_-]{11})/.exec(url.pathname);
  return match?.[1] ?? null;
}

export function classifyMediaUrl(input: string): Classified {
  const text = input.trim();
  if (text === "") return { kind: "empty" };
  const local = localMediaPath(text);
  if (local) return { kind: "local", ...local };
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return { kind: "invalid" };
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return { kind: "invalid" };
  const host = url.hostname.toLowerCase().replace(/^www\./, "");
  const id = youtubeId(url, host);
  if (id !== null && YOUTUBE_ID.test(id)) {
    const start = parseStart(url.searchParams.get("t") ?? url.searchParams.get("start"));
    return { kind: "youtube", id, start, src: youtubeEmbed(id, start) };
  }
  if (host === "vimeo.com" || host === "player.vimeo.com") {
    const match = /\/(?:video\/)?(\d{6,})(?:\/([A-Za-z0-9]+))?/.exec(url.pathname);
    const number = match?.[1];
    if (number) {
      const hash = match?.[2] ?? url.searchParams.get("h");
      return { kind: "vimeo", id: number, hash, src: vimeoPlayer(number, hash) };
    }
  }
  const extension = extensionOf(url.pathname);
  if (REMOTE_VIDEO.includes(extension)) return { kind: "video", url: text };
  if (REMOTE_AUDIO.includes(extension)) return { kind: "audio", url: text };
  return { kind: "iframe", url: text };
}

export interface MediaItem {
  url: string;
  id?: string;
  kind: MediaKind;
  at: number;
  title?: string;
}

export const LIST_LIMIT = 50;

export function parseItem(text: string, now: number): MediaItem | null {
  const url = text.trim();
  const classified = classifyMediaUrl(url);
  if (classified.kind === "empty" || classified.kind === "invalid") return null;
  const item: MediaItem = { url, kind: classified.kind, at: now };
  if (classified.kind === "youtube" || classified.kind === "vimeo") item.id = classified.id;
  return item;
}

export function sameItem(a: MediaItem, b: MediaItem): boolean {
  if (a.id !== undefined && b.id !== undefined) return a.id === b.id;
  return a.url === b.url;
}

// The item first, any same item further down dropped, at most 50.
export function addToList(list: MediaItem[], item: MediaItem): MediaItem[] {
  return [item, ...list.filter((other) => !sameItem(other, item))].slice(0, LIST_LIMIT);
}

export function displayTitle(item: MediaItem): string {
  if (item.title) return item.title;
  if (item.kind === "local") return item.url.split(/[\\/]/).pop() ?? item.url;
  return item.url;
}

export interface ExternalPlayer {
  name: string;
  // What the back end starts it by besides the name: a desktop entry's id on Linux; none on Windows.
  bundleId: string | null;
}

// The players Windows offers, by name, in the order shown.
export function externalPlayers(): ExternalPlayer[] {
  return ["VLC media player", "mpv.net", "MPC-HC", "PotPlayer"].map((name) => ({ name, bundleId: null }));
}

export function isExternalOnly(path: string): boolean {
  return EXTERNAL_ONLY_EXTENSIONS.includes(extensionOf(path));
}

// The dropped texts the widget can play: web links and local media paths.
export function playableDrops(paths: string[]): { kept: string[]; refused: number } {
  const kept = paths.filter((path) => /^https?:\/\//i.test(path) || localMediaPath(path) !== null);
  return { kept, refused: paths.length - kept.length };
}

export function itemKey(item: MediaItem): string {
  return item.id ?? item.url;
}

export function removeUrl(list: MediaItem[], url: string): MediaItem[] {
  return list.filter((item) => item.url !== url);
}

export function inList(list: MediaItem[], item: MediaItem): boolean {
  return list.some((other) => sameItem(other, item));
}

// YouTube's still of the id; null for every other kind.
export function thumbnail(item: MediaItem): string | null {
  return item.kind === "youtube" && item.id ? `https://i.ytimg.com/vi/${item.id}/mqdefault.jpg` : null;
}

export interface ResumePoint {
  t: number;
  at: number;
}

export type Positions = Record<string, ResumePoint>;

export const POSITION_LIMIT = 200;
// A position closer than this to the saved one is not written again.
const POSITION_STEP = 10;

// Where a text's position is kept: the video id for YouTube, the path for a
// local file, the text for a direct link; Vimeo and pages keep none.
export function positionKey(text: string): string | null {
  const item = classifyMediaUrl(text);
  if (item.kind === "youtube") return item.id;
  if (item.kind === "local") return item.path;
  if (item.kind === "video" || item.kind === "audio") return text.trim();
  return null;
}

// The map with the point saved, or the same map when nothing changes; the
// oldest points go once it holds more than 200.
export function savePosition(positions: Positions, key: string, seconds: number, now: number): Positions {
  if (!Number.isFinite(seconds)) return positions;
  const saved = positions[key];
  if (saved && Math.abs(saved.t - seconds) <= POSITION_STEP) return positions;
  const next: Positions = { ...positions, [key]: { t: seconds, at: now } };
  const keys = Object.keys(next);
  if (keys.length <= POSITION_LIMIT) return next;
  const oldest = keys.sort((a, b) => (next[a]?.at ?? 0) - (next[b]?.at ?? 0)).slice(0, keys.length - POSITION_LIMIT);
  for (const key of oldest) delete next[key];
  return next;
}

export function withoutPositions(positions: Positions, keys: string[]): Positions {
  if (!keys.some((key) => key in positions)) return positions;
  const next = { ...positions };
  for (const key of keys) delete next[key];
  return next;
}

// Clearing a list forgets the positions of its items that the other list does not hold.
export function positionsAfterClear(positions: Positions, cleared: MediaItem[], other: MediaItem[]): Positions {
  const kept = new Set(other.map(itemKey));
  return withoutPositions(
    positions,
    cleared.map(itemKey).filter((key) => !kept.has(key)),
  );
}

// "1:30" below an hour, "1:02:05" from one on; null below 30 seconds.
export function resumeClock(seconds: number | undefined): string | null {
  if (seconds === undefined || !(seconds >= 30)) return null;
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = String(whole % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

// Kinds whose sound the media window can turn on and off.
export function canMute(text: string): boolean {
  return ["youtube", "vimeo", "video", "audio", "local"].includes(classifyMediaUrl(text).kind);
}

export const MAX_PANES = 4;

// The pane that is heard: none when all are muted (-2), the chosen one when it
// holds something, else the first pane that does.
export function heardPane(panes: string[], choice: number): number {
  if (choice === -2) return -1;
  if (choice >= 0 && choice < panes.length && panes[choice] !== "") return choice;
  return panes.findIndex((pane) => pane !== "");
}

export function resizePanes(panes: string[], count: number): string[] {
  const size = Math.min(MAX_PANES, Math.max(1, count));
  return panes.length >= size ? panes.slice(0, size) : [...panes, ...Array<string>(size - panes.length).fill("")];
}

// The first text into the target pane when there is one, the others into
// empty panes, new panes up to four, the rest dropped and counted.
export function placeTexts(panes: string[], texts: string[], target: number | null): { panes: string[]; placed: string[]; dropped: number } {
  const next = [...panes];
  const placed = texts.map((text) => text.trim()).filter((text) => text !== "");
  let dropped = 0;
  placed.forEach((text, index) => {
    if (index === 0 && target !== null && target >= 0 && target < next.length) {
      next[target] = text;
      return;
    }
    const empty = next.indexOf("");
    if (empty >= 0) next[empty] = text;
    else if (next.length < MAX_PANES) next.push(text);
    else dropped += 1;
  });
  return { panes: next, placed, dropped };
}

export function gridShape(count: number): { columns: number; rows: number } {
  return count === 4 ? { columns: 2, rows: 2 } : { columns: Math.max(1, count), rows: 1 };
}
