import { INTERESTS as INTEREST_TAGS, type Interest } from "../../widgets/catalog-model";
import { SPACES, type SpaceName } from "../../widgets/spaces";
import type { Trigger } from "./gate";

// Rules of the first-start flow over plain values: which steps show, the
// personas and interests, the recommendations and what finishing writes.

export { TERMS_DATE, TERMS_VERSION, triggerOf, type LegalRecord, type Trigger } from "./gate";

export type Step = "terms" | "appearance" | "persona" | "reco" | "wrapup";

export const STEPS: Record<Trigger, Step[]> = {
  "first-run": ["terms", "appearance", "persona", "reco", "wrapup"],
  "terms-update": ["terms"],
  reopen: ["persona", "reco", "wrapup"],
};

// The interests and their tags are the catalog's filter panel's.
export const INTERESTS = Object.keys(INTEREST_TAGS) as Interest[];
export type { Interest };

export const BUILTIN_INTERESTS: readonly Interest[] = ["dev", "productivity", "media", "business", "fun", "system"];

export function matchesInterest(tags: readonly string[], interest: Interest): boolean {
  const words: readonly string[] = INTEREST_TAGS[interest];
  return tags.some((tag) => words.includes(tag.toLowerCase()));
}

export type PersonaId = "developer" | "business" | "jobseeker" | "looking" | "power";

export interface Persona {
  id: PersonaId;
  icon: string;
  interests: Interest[];
  // Null: every space stays.
  spaces: SpaceName[] | null;
  recommends: string[];
}

export const PERSONAS: Persona[] = [
  { id: "developer", icon: "braces", interests: ["dev"], spaces: ["Personal", "Productivity", "Dev"], recommends: [] },
  { id: "business", icon: "briefcase", interests: ["business", "productivity"], spaces: ["Personal", "Productivity", "Business"], recommends: [] },
  { id: "jobseeker", icon: "list-checks", interests: ["productivity"], spaces: ["Personal", "Productivity"], recommends: [] },
  { id: "looking", icon: "eye", interests: [], spaces: ["Personal", "Ocio"], recommends: [] },
  { id: "power", icon: "sliders-horizontal", interests: [], spaces: null, recommends: [] },
];

export function personaOf(id: string | null | undefined): Persona | null {
  return PERSONAS.find((persona) => persona.id === id) ?? null;
}

// Known keys in the canonical order.
export function canonicalInterests(keys: Iterable<string>): Interest[] {
  const chosen = new Set(keys);
  return INTERESTS.filter((key) => chosen.has(key));
}

// The spaces a start-small persona hides; none when it keeps all or would hide all.
export function spacesToHide(persona: Persona | null): SpaceName[] {
  if (persona?.spaces == null) return [];
  const kept = persona.spaces;
  const hidden = SPACES.filter((space) => !kept.includes(space));
  return hidden.length === SPACES.length ? [] : hidden;
}

export function emailLooksValid(text: string): boolean {
  return /^.+@.+\..+$/.test(text.trim());
}

export interface CatalogWidget {
  id: string;
  name: string;
  description?: string;
  tags?: string[];
  platforms?: string[];
}

// Persona picks first, then interest matches, each once, in catalog order.
export function recommendationCandidates(items: readonly CatalogWidget[], persona: Persona | null, interests: readonly Interest[]): CatalogWidget[] {
  const available = items.filter((item) => !item.platforms || item.platforms.includes("desktop"));
  const picked = available.filter((item) => persona?.recommends.includes(item.id));
  const matched = available.filter((item) => !picked.includes(item) && interests.some((interest) => matchesInterest(item.tags ?? [], interest)));
  return [...picked, ...matched];
}

// Interests that neither the built-ins nor any catalog widget cover.
export function comingSoon(interests: readonly Interest[], items: readonly CatalogWidget[]): Interest[] {
  return interests.filter((interest) => !BUILTIN_INTERESTS.includes(interest) && !items.some((item) => matchesInterest(item.tags ?? [], interest)));
}

const SHORT_MAX = 55;

// A catalog description in one short line.
export function shortDescription(markdown: string): string {
  let text = markdown
    .replace(/`+/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/(\*\*|__|\*|_)/g, "")
    .replace(/\s+/g, " ")
    .trim();
  const sentence = /^.*?[.!?](?=\s|$)/.exec(text);
  if (sentence) text = sentence[0];
  if (text.length <= SHORT_MAX) return text;
  text = text.slice(0, SHORT_MAX - 1);
  const blank = text.lastIndexOf(" ");
  if (blank > 27) text = text.slice(0, blank);
  return `${text.replace(/[\s,;:\-–—]+$/, "")}…`;
}

export type UsageType = "personal" | "work" | "unspecified";

export interface Answers {
  persona: PersonaId | null;
  interests: Interest[];
  usageType: UsageType;
  email: string;
  newsletter: boolean;
  analytics: boolean;
  startSmall: boolean;
  startup: boolean;
}

export interface FirstrunRecord {
  version?: number;
  completedFlow?: number;
  completedAt?: string;
  persona?: string;
  interests?: string[];
  usageType?: string;
  email?: string;
  newsletter?: boolean;
  analytics?: boolean;
  pendingSubmit?: true;
  tourSeen?: boolean;
  tourCompleted?: boolean;
  [key: string]: unknown;
}

// The set-up fields laid over the stored record (the tour's fields stay).
export function withAnswers(record: FirstrunRecord, answers: Answers, nowIso: string): FirstrunRecord {
  const next: FirstrunRecord = { ...record, version: 1, completedFlow: 1, completedAt: nowIso };
  delete next.persona;
  delete next.email;
  delete next.pendingSubmit;
  if (answers.persona) next.persona = answers.persona;
  next.interests = canonicalInterests(answers.interests);
  next.usageType = answers.usageType;
  const email = answers.email.trim();
  if (emailLooksValid(email)) next.email = email;
  next.newsletter = answers.newsletter;
  next.analytics = answers.analytics;
  if (answers.newsletter || next.email !== undefined) next.pendingSubmit = true;
  return next;
}

function usageTypeOf(value: unknown): UsageType {
  return value === "personal" || value === "work" ? value : "unspecified";
}

// A reopen starts from the saved answers of a completed flow.
export function startingAnswers(trigger: Trigger, firstrun: FirstrunRecord, telemetryEnabled: unknown): Answers {
  const saved = trigger === "reopen" && firstrun.completedFlow === 1;
  const analytics = typeof telemetryEnabled === "boolean" ? telemetryEnabled : typeof firstrun.analytics === "boolean" ? firstrun.analytics : true;
  return {
    persona: saved ? (personaOf(firstrun.persona)?.id ?? null) : null,
    interests: saved ? canonicalInterests(firstrun.interests ?? []) : [],
    usageType: saved ? usageTypeOf(firstrun.usageType) : "unspecified",
    email: saved && typeof firstrun.email === "string" ? firstrun.email : "",
    newsletter: saved && firstrun.newsletter === true,
    analytics: trigger === "reopen" ? analytics : true,
    startSmall: true,
    startup: true,
  };
}

// Choosing a persona adds its interests.
export function withPersona(answers: Answers, persona: Persona): Answers {
  return { ...answers, persona: persona.id, interests: canonicalInterests([...answers.interests, ...persona.interests]) };
}
