import { DEFAULT_PROFILE_ID } from "./profile-ids";

// A removed widget instance's store is renamed to a trashed name first and
// deleted a few seconds later; a sweep removes what an interrupted run left.

export const TRASH_MIN_AGE_MS = 32000;
export const TRASH_LIST_MAX = 500;

export interface TrashedInstance {
  widgetType: string;
  // "<instance name>.trash-<time>.cache", what the widget's definition is told.
  trashName: string;
  removedAtMs: number;
}

export function trashedInstanceName(instance: string, removedAtMs: number): string {
  return `${instance}.trash-${removedAtMs.toString(36)}.cache`;
}

export function trashedStoreName(widgetType: string, instance: string, removedAtMs: number): string {
  return `${widgetType}.${encodeURIComponent(instance)}.trash-${removedAtMs.toString(36)}.cache`;
}

const TRASHED_STORE = /^([^.]+)\.(.+)\.trash-([0-9a-z]+)\.cache$/;

export function parseTrashedStoreName(storeName: string): TrashedInstance | null {
  const match = TRASHED_STORE.exec(storeName);
  if (match === null) return null;
  const [, widgetType = "", encoded = "", time = ""] = match;
  let instance: string;
  try {
    instance = decodeURIComponent(encoded);
  } catch {
    return null;
  }
  const removedAtMs = parseInt(time, 36);
  if (!Number.isSafeInteger(removedAtMs)) return null;
  return { widgetType, trashName: trashedInstanceName(instance, removedAtMs), removedAtMs };
}

// Relative to the application folder.
export function profileStoreFolder(profileId: string): string {
  return profileId === DEFAULT_PROFILE_ID ? "config" : `profiles/${profileId}`;
}

export interface SweepDeps {
  activeProfileId(): Promise<string>;
  // File names in the folder, at most `max`.
  listFiles(folder: string, max: number): Promise<string[]>;
  deleteStore(name: string): Promise<void>;
  // The widget type's instance-removed handler, when it has one.
  instanceRemovedHandler(widgetType: string): ((trashName: string) => unknown) | null;
}

export async function sweepInstanceTrash(deps: SweepDeps, nowMs: number): Promise<number> {
  const folder = profileStoreFolder(await deps.activeProfileId());
  let removed = 0;
  for (const file of await deps.listFiles(folder, TRASH_LIST_MAX)) {
    if (!file.endsWith(".json")) continue;
    const storeName = file.slice(0, -".json".length);
    const trashed = parseTrashedStoreName(storeName);
    if (trashed === null || nowMs - trashed.removedAtMs <= TRASH_MIN_AGE_MS) continue;
    await deps.deleteStore(storeName).catch(() => {});
    try {
      await deps.instanceRemovedHandler(trashed.widgetType)?.(trashed.trashName);
    } catch {
      // the store is gone either way
    }
    removed += 1;
  }
  return removed;
}
