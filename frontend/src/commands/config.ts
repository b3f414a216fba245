import { invoke } from "../host/invoke";
import { DEFAULT_PROFILE_ID } from "../lib/profile-ids";
import { activeProfileId, isPrivateSession, trackPendingWrite } from "../store";

export { storeQuarantineIfCorrupt } from "../host/store";

// Commands of configuration files, profiles and backup.

// Every wrapper passes the back end's error text on unchanged.

export interface SyncStatus {
  exists: boolean;
  files: number;
  modifiedMs: number | null;
  schemaVersion: number | null;
  appVersion: string | null;
  newerSchema: boolean;
  timedOut: boolean;
  pending: number;
  verified: boolean;
  firstSyncDone: boolean;
  conflicts: number;
}

export interface SyncReport {
  copied: number;
  deleted: number;
  pending: number;
  total: number;
  ghosts: number;
  newerSchema: boolean;
}

export interface SyncConflict {
  name: string;
  localMs: number | null;
  remoteMs: number | null;
  baseMs: number | null;
}

export type SyncState = "syncing" | "done" | "idle";

export interface OrphanStore {
  profile: string;
  data: unknown;
}

const done = (): undefined => undefined;

export function deleteConfigFile(name: string): Promise<void> {
  return invoke<null>("delete_config_file", { name }).then(done);
}

export function renameConfigFile(oldName: string, newName: string): Promise<void> {
  return invoke<null>("rename_config_file", { oldName, newName }).then(done);
}

export function revealConfigDir(which: string): Promise<void> {
  return invoke<null>("reveal_config_dir", { which }).then(done);
}

// Called only by the profile announcer.
export function setEffectiveProfile(id: string): Promise<void> {
  return invoke<null>("set_effective_profile", { id }).then(done);
}

export function orphanProfileStores(name: string): Promise<OrphanStore[]> {
  return invoke<OrphanStore[]>("orphan_profile_stores", { name });
}

export function deleteProfileDir(id: string, storeNames: string[]): Promise<void> {
  return invoke<null>("delete_profile_dir", { id, storeNames }).then(done);
}

export function openPath(path: string): Promise<void> {
  return invoke<null>("open_path", { path }).then(done);
}

// Both answer the full path of the file written into Downloads.
export function saveCsv(name: string, contents: string): Promise<string> {
  return invoke<string>("save_csv", { name, contents });
}

export function saveDownload(name: string, ext: string, contents: string): Promise<string> {
  return invoke<string>("save_download", { name, ext, contents });
}

export function icloudStatus(): Promise<SyncStatus> {
  return invoke<SyncStatus>("icloud_status");
}

export function icloudSyncState(): Promise<SyncState> {
  return invoke<SyncState>("icloud_sync_state");
}

export function icloudPushAllowed(): Promise<boolean> {
  return invoke<boolean>("icloud_push_allowed");
}

export function icloudAdoptRemote(): Promise<void> {
  return invoke<null>("icloud_adopt_remote").then(done);
}

export function icloudResumePull(): Promise<void> {
  return invoke<null>("icloud_resume_pull").then(done);
}

export function icloudPullNow(): Promise<SyncReport> {
  return invoke<SyncReport>("icloud_pull_now");
}

export function icloudBackup(merge = false): Promise<void> {
  return invoke<null>("icloud_backup", { merge }).then(done);
}

export function icloudRestore(force = false): Promise<void> {
  return invoke<null>("icloud_restore", { force }).then(done);
}

export function icloudDownload(): Promise<[number, number]> {
  return invoke<[number, number]>("icloud_download");
}

export function icloudConflicts(): Promise<SyncConflict[]> {
  return invoke<SyncConflict[]>("icloud_conflicts");
}

export function icloudResolveConflict(name: string, keep: string): Promise<void> {
  return invoke<null>("icloud_resolve_conflict", { name, keep }).then(done);
}

// Removes every credential of the application and the whole application folder.
export function resetAllData(): Promise<void> {
  return invoke<null>("reset_all_data").then(done);
}

// Secrets belong to the active profile: the default profile keeps the key as
// given, every other profile prefixes its id.
export function scopedSecretKey(profileId: string, key: string): string {
  return profileId === DEFAULT_PROFILE_ID ? key : `${profileId}.${key}`;
}

// A private session neither reads nor writes the credential store. Set and
// delete count as writes in flight, so a profile switch waits for them.
export async function secretGet(key: string): Promise<string | null> {
  if (isPrivateSession()) return null;
  return invoke<string | null>("secret_get", { key: scopedSecretKey(await activeProfileId(), key) });
}

export function secretSet(key: string, value: string): Promise<void> {
  if (isPrivateSession()) return Promise.reject(`secretSet(${key}): una sesión privada no puede guardar secretos`);
  return trackPendingWrite(activeProfileId().then((profile) => invoke<null>("secret_set", { key: scopedSecretKey(profile, key), value }).then(done)));
}

export function secretDelete(key: string): Promise<void> {
  if (isPrivateSession()) return Promise.reject(`secretDelete(${key}): una sesión privada no toca el keychain`);
  return trackPendingWrite(activeProfileId().then((profile) => invoke<null>("secret_delete", { key: scopedSecretKey(profile, key) }).then(done)));
}

// Secrets of this machine rather than of a profile, under the key as given.
export function deviceSecretGet(key: string): Promise<string | null> {
  if (isPrivateSession()) return Promise.resolve(null);
  return invoke<string | null>("secret_get", { key });
}

export function deviceSecretSet(key: string, value: string): Promise<void> {
  if (isPrivateSession()) return Promise.reject(`deviceSecretSet(${key}): una sesión privada no puede guardar secretos`);
  return trackPendingWrite(invoke<null>("secret_set", { key, value }).then(done));
}
