import { deleteProfileDir } from "../commands/config";
import { emit } from "../host/events";
import { allWindowLabels, windowByLabel } from "../host/window";
import { moduleLogger } from "../log";
import { deviceStore } from "../records";
import { activeProfileId, awaitPendingWrites, createStore, profileStoreNames, reloadProfileStores, setActiveProfile, type StoreHandle } from "../store";
import { deferredCommits } from "./deferred";
import { handshake } from "./window-services";
import { checkProfileName, newProfileId, profileEntries, PROFILE_LIST_DEFAULTS, type ProfileEntry, type ProfileList } from "../lib/profile-ids";
import { PROFILE_CHANGED, ProfileSwitcher, type DeleteResult } from "./switch";

export { DEFAULT_PROFILE_ID, isWellFormedProfileId, profileEntries, shownProfileName, type ProfileEntry } from "../lib/profile-ids";
export { PROFILE_CHANGED, type DeleteResult, type PreSwitchHook } from "./switch";
export { answerFlushRequests, installProfileAnnouncer } from "./window-services";
export { trashedInstanceName, trashedStoreName, sweepInstanceTrash, type SweepDeps } from "../lib/profile-trash";

const log = moduleLogger("profiles");

let profileList: StoreHandle<ProfileList> | null = null;

export function profileListStore(): StoreHandle<ProfileList> {
  profileList ??= createStore<ProfileList>("profiles", PROFILE_LIST_DEFAULTS, { scope: "global" });
  return profileList;
}

async function loadedProfiles(): Promise<ProfileEntry[]> {
  return profileEntries(await profileListStore().load());
}

export type CreateResult = { id: string } | { error: "empty" | "duplicate" };
export type RenameResult = { ok: true } | { error: "empty" | "duplicate" };

export async function createProfile(name: string): Promise<CreateResult> {
  const profiles = await loadedProfiles();
  const checked = checkProfileName(name, profiles);
  if ("error" in checked) return checked;
  const id = newProfileId(new Set(profiles.map((profile) => profile.id)), Math.random, Date.now());
  await profileListStore().mutate((list) => ({
    ...list,
    profiles: [...profileEntries(list), { id, name: checked.name }],
  }));
  return { id };
}

export async function renameProfile(id: string, name: string): Promise<RenameResult> {
  const checked = checkProfileName(name, await loadedProfiles(), id);
  if ("error" in checked) return checked;
  await profileListStore().mutate((list) => ({
    ...list,
    profiles: profileEntries(list).map((profile) => (profile.id === id ? { ...profile, name: checked.name } : profile)),
  }));
  return { ok: true };
}

const switcher = new ProfileSwitcher({
  activeProfileId,
  knownProfileIds: async () => (await loadedProfiles()).map((profile) => profile.id),
  windowLabels: allWindowLabels,
  requestFlush: (labels) => handshake.requestFlush(labels),
  commitDeferred: () => deferredCommits.flushAll(),
  awaitPendingWrites,
  // A pointer that did not reach the disk fails the switch, which then stays
  // on the old profile.
  saveActivePointer: (id) => deviceStore().setSaved({ activeProfile: id }),
  setActiveProfile,
  reloadProfileStores,
  closeWindow: (label) => windowByLabel(label).close(),
  destroyWindow: (label) => windowByLabel(label).destroy(),
  emitProfileChanged: (id) => emit(PROFILE_CHANGED, { id }),
  deleteProfileData: (id) => deleteProfileDir(id, profileStoreNames()),
  removeFromList: async (id) => {
    await profileListStore().mutate((list) => ({
      ...list,
      profiles: profileEntries(list).filter((profile) => profile.id !== id),
    }));
  },
  log,
});

// Answers true when the switch happened, false when it was refused or the
// profile is already active; rejects with the error of a failed step.
export function switchProfile(id: string): Promise<boolean> {
  return switcher.switchProfile(id);
}

export function deleteProfile(id: string): Promise<DeleteResult> {
  return switcher.deleteProfile(id);
}

// One hook, run before the switch changes anything (null removes it).
export function setPreSwitchHook(hook: (() => unknown) | null): void {
  switcher.setPreSwitchHook(hook);
}

export function registerFlushHook(hook: () => unknown): () => void {
  return handshake.registerFlushHook(hook);
}

export function requestFlush(labels: string[]): Promise<string[]> {
  return handshake.requestFlush(labels);
}

export function scheduleDeferred(key: string, commit: () => unknown, delayMs?: number): () => boolean {
  return deferredCommits.schedule(key, commit, delayMs);
}

export function commitDeferredNow(key: string): Promise<void> {
  return deferredCommits.commitNow(key);
}

export function hasPendingDeferred(key: string): boolean {
  return deferredCommits.hasPending(key);
}

export function flushAllDeferred(): Promise<void> {
  return deferredCommits.flushAll();
}
