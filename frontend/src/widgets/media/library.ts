import { appStatus } from "../../commands/desktop";
import { mediaPlayers } from "../../commands/files";
import { keepAwakeOff, keepAwakeOn } from "../../commands/keepawake";
import { httpRequest } from "../../commands/web";
import { windowLabel } from "../../lib/window-label";
import { onProfileChange } from "../../store";
import {
  addToList,
  externalPlayers,
  inList,
  parseItem,
  positionKey,
  positionsAfterClear,
  removeUrl,
  savePosition,
  withoutPositions,
  type ExternalPlayer,
  type MediaItem,
} from "./model";
import { mediaConfig, mediaData, mediaView } from "./store";

// The lists and positions as the panel and the window change them.

export type ListName = "watchLater" | "history";

// Adds the text's item to the history when history is kept and fetches a
// YouTube item's title; answers the item.
export function recordPlayed(text: string): MediaItem | null {
  const item = parseItem(text, Date.now());
  if (item && mediaConfig.get().logHistory) void mediaData.mutate((current) => ({ ...current, history: addToList(current.history, item) }));
  if (item) wantTitle(item);
  return item;
}

export function addLater(text: string): void {
  const item = parseItem(text, Date.now());
  if (!item) return;
  void mediaData.mutate((current) => ({ ...current, watchLater: addToList(current.watchLater, item) }));
  wantTitle(item);
}

// Removes the text's item when it is saved, saves it otherwise; answers whether it was added.
export function toggleLater(text: string): boolean {
  const item = parseItem(text, Date.now());
  if (!item) return false;
  const saved = inList(mediaData.get().watchLater, item);
  void mediaData.mutate((current) => ({
    ...current,
    watchLater: saved ? current.watchLater.filter((other) => !sameAs(other, item)) : addToList(current.watchLater, item),
  }));
  if (!saved) wantTitle(item);
  return !saved;
}

function sameAs(a: MediaItem, b: MediaItem): boolean {
  return inList([a], b);
}

export function removeFromList(list: ListName, url: string): void {
  void mediaData.mutate((current) => ({ ...current, [list]: removeUrl(current[list], url) }));
}

export function clearList(list: ListName): void {
  const data = mediaData.get();
  const other = list === "watchLater" ? data.history : data.watchLater;
  const cleared = data[list];
  void mediaData.mutate((current) => ({ ...current, [list]: [] }));
  void mediaView.mutate((current) => {
    const pos = positionsAfterClear(current.pos, cleared, other);
    return pos === current.pos ? current : { ...current, pos };
  });
}

export function savePlayed(key: string, seconds: number): void {
  const before = mediaView.get().pos;
  if (savePosition(before, key, seconds, Date.now()) === before) return;
  void mediaView.mutate((current) => {
    const pos = savePosition(current.pos, key, seconds, Date.now());
    return pos === current.pos ? current : { ...current, pos };
  });
}

export function savedSeconds(text: string): number {
  const key = positionKey(text);
  return key === null ? 0 : (mediaView.get().pos[key]?.t ?? 0);
}

// A finished item leaves watch later and forgets its position.
export function endItem(key: string): void {
  void mediaData.mutate((current) => {
    const watchLater = current.watchLater.filter((item) => (item.id ?? positionKey(item.url)) !== key && item.url !== key);
    return watchLater.length === current.watchLater.length ? current : { ...current, watchLater };
  });
  void mediaView.mutate((current) => {
    const pos = withoutPositions(current.pos, [key]);
    return pos === current.pos ? current : { ...current, pos };
  });
}

// Sets the title on every item with the id; a list without a change stays as it was.
export function setTitle(id: string, title: string): void {
  const retitle = (list: MediaItem[]) =>
    list.some((item) => item.id === id && item.title !== title) ? list.map((item) => (item.id === id ? { ...item, title } : item)) : list;
  void mediaData.mutate((current) => {
    const watchLater = retitle(current.watchLater);
    const history = retitle(current.history);
    return watchLater === current.watchLater && history === current.history ? current : { ...current, watchLater, history };
  });
}

// The titles fetched, by id, and the ids being fetched, for the whole page.
const fetchedTitles = new Map<string, string>();
const fetchingTitles = new Set<string>();
let forgetOnProfileChange = true;

export function oembedUrl(id: string): string {
  const query = new URLSearchParams({ format: "json", url: `https://www.youtube.com/watch?v=${id}` });
  return `https://www.youtube.com/oembed?${query.toString()}`;
}

function oembedTitle(body: string): string | null {
  try {
    const title = (JSON.parse(body) as { title?: unknown } | null)?.title;
    return typeof title === "string" && title !== "" ? title : null;
  } catch {
    return null;
  }
}

// Asks YouTube, through the back end, for the title of the video; a failure leaves the items without one.
export async function fetchTitle(id: string): Promise<void> {
  if (forgetOnProfileChange) {
    forgetOnProfileChange = false;
    onProfileChange(() => fetchedTitles.clear());
  }
  // An item added again after its title came keeps that title without a new request.
  const known = fetchedTitles.get(id);
  if (known !== undefined) return setTitle(id, known);
  if (fetchingTitles.has(id)) return;
  fetchingTitles.add(id);
  try {
    const answer = await httpRequest("GET", oembedUrl(id), [], null);
    const title = answer.ok ? oembedTitle(answer.body) : null;
    if (title === null) return;
    fetchedTitles.set(id, title);
    setTitle(id, title);
  } catch {
    // No title.
  } finally {
    fetchingTitles.delete(id);
  }
}

export function wantTitle(item: MediaItem): void {
  if (item.kind === "youtube" && item.id) void fetchTitle(item.id);
}

// The page's keep-awake hold: the first playing player takes it, the last one to stop gives it back.
let playing = 0;
let owner: string | null = null;

function holdOwner(): string {
  owner ??= `media@${windowLabel() || "?"}`;
  return owner;
}

export function playerStarted(): void {
  playing += 1;
  if (playing === 1) void keepAwakeOn(holdOwner(), null, null, null).catch(() => undefined);
}

export function playerStopped(): void {
  if (playing === 0) return;
  playing -= 1;
  if (playing === 0) void keepAwakeOff(holdOwner()).catch(() => undefined);
}

// The players to offer for a file: on Windows the known ones that app_status
// finds installed, elsewhere the installed applications that open its type
// (refused, as an admission is, when the path names no file).
export async function installedPlayers(path: string, windows: boolean): Promise<ExternalPlayer[]> {
  if (!windows) return mediaPlayers(path);
  const players = externalPlayers();
  const installed = await Promise.all(
    players.map((player) =>
      appStatus({ name: player.name, bundleId: player.bundleId, path: null }).then(
        (status) => status.installed === true,
        () => false,
      ),
    ),
  );
  return players.filter((_, index) => installed[index]);
}
