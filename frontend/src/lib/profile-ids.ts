// Profile ids and names: the rules every operation on the profile list applies.

export const DEFAULT_PROFILE_ID = "default";

export interface ProfileEntry {
  id: string;
  name: string;
}

export interface ProfileList {
  version: number;
  profiles: ProfileEntry[];
}

export const PROFILE_LIST_DEFAULTS: ProfileList = {
  version: 1,
  profiles: [{ id: DEFAULT_PROFILE_ID, name: "Default" }],
};

const PROFILE_ID_PATTERN = /^p-[a-z0-9]{6}$/;
const ID_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
const ID_ATTEMPTS = 100;

export function isWellFormedProfileId(id: string): boolean {
  return id === DEFAULT_PROFILE_ID || PROFILE_ID_PATTERN.test(id);
}

// `random` answers a number in [0, 1), as Math.random does.
export function newProfileId(existing: ReadonlySet<string>, random: () => number, nowMs: number): string {
  for (let attempt = 0; attempt < ID_ATTEMPTS; attempt += 1) {
    let suffix = "";
    for (let i = 0; i < 6; i += 1) {
      suffix += ID_ALPHABET[Math.floor(random() * ID_ALPHABET.length) % ID_ALPHABET.length];
    }
    const id = `p-${suffix}`;
    if (!existing.has(id)) return id;
  }
  // Base 36 of any time since 1972 has more than 6 digits, so the id stays well formed.
  return `p-${nowMs.toString(36).slice(-6)}`;
}

export type NameCheck = { name: string } | { error: "empty" | "duplicate" };

// `exceptId` is the profile being renamed: its own name is no duplicate.
export function checkProfileName(name: string, profiles: readonly ProfileEntry[], exceptId?: string): NameCheck {
  const trimmed = name.trim();
  if (trimmed === "") return { error: "empty" };
  const folded = trimmed.toLowerCase();
  const taken = profiles.some((profile) => profile.id !== exceptId && profile.name.trim().toLowerCase() === folded);
  return taken ? { error: "duplicate" } : { name: trimmed };
}

// The default profile under its untouched stored name shows the localized name.
export function shownProfileName(profile: ProfileEntry, localizedDefaultName: string): string {
  if (profile.id === DEFAULT_PROFILE_ID && profile.name === "Default") return localizedDefaultName;
  return profile.name;
}

// A list that lost its shape reads as the defaults rather than failing every caller.
export function profileEntries(list: unknown): ProfileEntry[] {
  const entries = (list as { profiles?: unknown } | null)?.profiles;
  if (!Array.isArray(entries)) return PROFILE_LIST_DEFAULTS.profiles.map((entry) => ({ ...entry }));
  return entries.filter(
    (entry): entry is ProfileEntry => entry !== null && typeof entry === "object" && typeof entry.id === "string" && typeof entry.name === "string",
  );
}
