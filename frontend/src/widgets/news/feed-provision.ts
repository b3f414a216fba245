import { deleteConfigFile, renameConfigFile } from "../../commands/config";
import { provisionSource } from "../feed-source/provision";
import { sameSource, tokenKey } from "../feed-source/rules";
import { deleteToken, moveToken, saveToken } from "../feed-source/tokens";
import { forgetNewsStores, newsConfigStore, newsFeedCache, NOTIFIED_DEFAULTS, notifiedStore, type NewsConfig } from "./records";
import { raiseSourceEpoch } from "./source-epoch";
import type { EditorValues } from "./model";
import { savedValues } from "./model";

// The writes of a news instance's source: by its editor, by the add-feed
// dialog, and the clean-ups when an instance is renamed or removed.

const resetMemory = (instance: string) => notifiedStore(instance).set({ ...NOTIFIED_DEFAULTS });

export async function applyNewsConfig(instance: string, values: EditorValues, token: { text: string; edited: boolean }): Promise<void> {
  const store = newsConfigStore(instance);
  const saved = savedValues(values);
  const current = await store.load();
  const same = sameSource(current, saved);
  const keep = token.edited || same ? token.text : "";
  const key = tokenKey("news", instance);
  if (!same) await saveToken(key, "").catch(() => undefined);
  raiseSourceEpoch(instance);
  try {
    await store.mutate((config) => ({ ...config, ...saved, token: "", ...(same ? {} : { readIds: [] }) }));
    if (!same) await resetMemory(instance);
  } finally {
    raiseSourceEpoch(instance);
  }
  if (same || keep.trim() !== "") await saveToken(key, keep);
}

async function writeFeed(instance: string, source: { location: string; token: string | null }, jobFeed: boolean | null): Promise<void> {
  raiseSourceEpoch(instance);
  try {
    await provisionSource<NewsConfig>({
      widget: "news",
      instance,
      store: newsConfigStore(instance),
      patch: { kind: "url", location: source.location },
      next: (current, changed) => ({
        ...current,
        kind: "url",
        location: source.location,
        ...(jobFeed === null ? {} : { jobFeed }),
        ...(changed ? { token: "", readIds: [] } : {}),
      }),
      token: source.token,
      onSourceChanged: () => resetMemory(instance),
    });
  } finally {
    raiseSourceEpoch(instance);
  }
}

export const provisionNewsFeed = (instance: string, source: { location: string; token: string | null }, options: { jobFeed: boolean }): Promise<void> =>
  writeFeed(instance, source, options.jobFeed);

export const replaceNewsFeed = (instance: string, source: { location: string; token: string | null }): Promise<void> => writeFeed(instance, source, null);

export async function onNewsInstanceRenamed(from: string, to: string): Promise<void> {
  await moveToken("news", from, to).catch(() => undefined);
  forgetNewsStores(from);
  await renameConfigFile(`news.${encodeURIComponent(from)}.cache`, `news.${encodeURIComponent(to)}.cache`).catch(() => undefined);
  await newsFeedCache()
    .drop(from)
    .catch(() => undefined);
}

export async function onNewsInstanceRemoved(name: string): Promise<void> {
  await deleteToken("news", name).catch(() => undefined);
  forgetNewsStores(name);
  await deleteConfigFile(`news.${encodeURIComponent(name)}.cache`).catch(() => undefined);
  await newsFeedCache()
    .drop(name)
    .catch(() => undefined);
}
