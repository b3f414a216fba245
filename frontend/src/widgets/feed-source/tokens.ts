import { secretDelete, secretGet, secretSet } from "../../commands/config";
import { emit, listen } from "../../host/events";
import { windowLabel } from "../../lib/window-label";
import { isPrivateSession, onProfileChange } from "../../store";
import { tokenKey } from "./rules";

// Feed tokens live in the system's credential store, never in a store file;
// this window keeps what it read, per profile.

export const FEED_TOKEN_EVENT = "trovane:feed-token";

const cache = new Map<string, string>();
const subscribers = new Map<string, Set<(token: string) => void>>();
let generation = 0;
let listening = false;

function tell(key: string, token: string): void {
  for (const subscriber of subscribers.get(key) ?? []) subscriber(token);
}

function ensureListening(): void {
  if (listening) return;
  listening = true;
  onProfileChange(() => {
    cache.clear();
    generation++;
  });
  void listen<{ key?: string; source?: string; token?: string }>(FEED_TOKEN_EVENT, (event) => {
    const { key, source, token } = event.payload ?? {};
    if (typeof key !== "string" || source === windowLabel()) return;
    if (typeof token === "string") cache.set(key, token);
    else cache.delete(key);
    void lookupToken(key).then((value) => tell(key, value));
  }).catch(() => undefined);
}

export function subscribeToken(key: string, subscriber: (token: string) => void): () => void {
  ensureListening();
  const set = subscribers.get(key) ?? new Set();
  set.add(subscriber);
  subscribers.set(key, set);
  return () => set.delete(subscriber);
}

// The token under `key`; a failing credential store counts as no token.
export async function lookupToken(key: string): Promise<string> {
  ensureListening();
  const known = cache.get(key);
  if (known !== undefined) return known;
  const asked = generation;
  const stored = await secretGet(key).catch(() => null);
  const token = stored ?? "";
  if (asked === generation) cache.set(key, token);
  return token;
}

// The token of an instance, moving one an earlier version left in its store.
export async function resolveFeedToken(widget: string, instance: string, storedToken?: string, clearStored?: () => Promise<void>): Promise<string> {
  const key = tokenKey(widget, instance);
  if (storedToken && storedToken.trim() !== "") {
    await saveToken(key, storedToken);
    await clearStored?.();
    return storedToken.trim();
  }
  return lookupToken(key);
}

// Saves a token (empty deletes it) and tells the other windows.
export async function saveToken(key: string, token: string): Promise<void> {
  ensureListening();
  const trimmed = token.trim();
  cache.set(key, trimmed);
  tell(key, trimmed);
  if (isPrivateSession()) return;
  try {
    if (trimmed === "") await secretDelete(key);
    else await secretSet(key, trimmed);
  } catch {
    // Kept in memory for the session; never written anywhere else.
  }
  await emit(FEED_TOKEN_EVENT, trimmed === "" ? { key, source: windowLabel(), token: "" } : { key, source: windowLabel() }).catch(() => undefined);
}

export async function moveToken(widget: string, from: string, to: string): Promise<void> {
  const oldKey = tokenKey(widget, from);
  const token = await lookupToken(oldKey);
  if (token !== "") await saveToken(tokenKey(widget, to), token).catch(() => undefined);
  await deleteToken(widget, from);
}

export async function deleteToken(widget: string, instance: string): Promise<void> {
  const key = tokenKey(widget, instance);
  cache.delete(key);
  if (isPrivateSession()) return;
  await secretDelete(key).catch(() => undefined);
}
