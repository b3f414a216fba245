import { matchReference } from "../agent/args";
// Saved links: web addresses and local paths, their normal forms, order and search.

export interface QuickLink {
  id: string;
  title: string;
  url: string;
  note: string;
  favorite: boolean;
  uses: number;
  lastUsedAt: number;
  createdAt: number;
  updatedAt: number;
}

export interface LinksData {
  version: 2;
  links: QuickLink[];
}

export type LinkSort = "recent" | "used" | "alpha";
export const SORTS: readonly LinkSort[] = ["recent", "used", "alpha"];

export interface LinksView {
  version: 1;
  sort: LinkSort;
}

export const DEFAULT_DATA: LinksData = { version: 2, links: [] };
export const DEFAULT_VIEW: LinksView = { version: 1, sort: "recent" };

export type LinkKind = "url" | "path";

export function kindOf(target: string): LinkKind {
  const text = target.trim();
  const lower = text.toLowerCase();
  if (lower.startsWith("file://") || lower.startsWith("%userprofile%")) return "path";
  if (/^[a-z]:[\\/]/i.test(text)) return "path";
  if (text.startsWith("\\\\") || text.startsWith("~") || text.startsWith("/")) return "path";
  return "url";
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function normalizeWeb(target: string): string {
  const text = target.trim();
  if (text === "") return "";
  if (text.startsWith("http://") || text.startsWith("https://") || SCHEME.test(text) || !text.includes(".")) return text;
  return `https://${text}`;
}

function hostOf(url: string): string {
  const rest = url.replace(/^https?:\/\//, "");
  const authority = rest.split(/[/?#]/, 1)[0] ?? "";
  const host = authority.slice(authority.lastIndexOf("@") + 1);
  return host.replace(/:\d*$/, "");
}

export function isValidWeb(typed: string): boolean {
  const text = typed.trim();
  const normal = normalizeWeb(text);
  if (!normal.startsWith("http://") && !normal.startsWith("https://")) return false;
  const host = hostOf(normal);
  if (host === "") return false;
  const typedScheme = text.startsWith("http://") || text.startsWith("https://");
  return typedScheme || host.includes(".");
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function normalizePath(target: string): string {
  const text = target.trim();
  if (!text.toLowerCase().startsWith("file://")) return text;
  let rest = decode(text.slice("file://".length));
  if (rest.toLowerCase().startsWith("localhost")) rest = rest.slice("localhost".length);
  if (/^\/[a-z]:/i.test(rest)) return rest.slice(1);
  if (!rest.startsWith("/")) return `\\\\${rest.replace(/\//g, "\\")}`;
  return rest;
}

export function normalizeTarget(target: string): string {
  return kindOf(target) === "path" ? normalizePath(target) : normalizeWeb(target);
}

export function isValidTarget(target: string): boolean {
  return kindOf(target) === "path" ? normalizePath(target) !== "" : isValidWeb(target);
}

export function defaultTitle(url: string): string {
  if (kindOf(url) === "path") {
    const trimmed = url.replace(/[\\/]+$/, "");
    const last = trimmed.split(/[\\/]/).pop() ?? "";
    return last === "" ? url : last;
  }
  return hostOf(normalizeWeb(url)).replace(/^www\./, "");
}

export interface LinkInput {
  url: string;
  title?: string;
  note?: string;
}

// The link a valid target makes; null for an invalid one.
export function makeLink(input: LinkInput, id: string, now: number): QuickLink | null {
  if (!isValidTarget(input.url)) return null;
  const url = normalizeTarget(input.url);
  const title = (input.title ?? "").trim();
  return {
    id,
    title: title === "" ? defaultTitle(url) : title,
    url,
    note: (input.note ?? "").trim(),
    favorite: false,
    uses: 0,
    lastUsedAt: 0,
    createdAt: now,
    updatedAt: now,
  };
}

export function addLink(links: readonly QuickLink[], input: LinkInput, id: string, now: number): QuickLink[] {
  const link = makeLink(input, id, now);
  return link === null ? [...links] : [link, ...links];
}

export function editLink(links: readonly QuickLink[], id: string, input: LinkInput, now: number): QuickLink[] {
  if (!isValidTarget(input.url)) return [...links];
  const url = normalizeTarget(input.url);
  const title = (input.title ?? "").trim();
  return links.map((link) =>
    link.id === id ? { ...link, url, title: title === "" ? defaultTitle(url) : title, note: (input.note ?? "").trim(), updatedAt: now } : link,
  );
}

export const deleteLink = (links: readonly QuickLink[], id: string): QuickLink[] => links.filter((link) => link.id !== id);

export const toggleFavorite = (links: readonly QuickLink[], id: string): QuickLink[] =>
  links.map((link) => (link.id === id ? { ...link, favorite: !link.favorite } : link));

export const recordOpening = (links: readonly QuickLink[], id: string, now: number): QuickLink[] =>
  links.map((link) => (link.id === id ? { ...link, uses: link.uses + 1, lastUsedAt: now } : link));

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);
const text = (value: unknown) => (typeof value === "string" ? value : "");
const moment = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// What every read makes of the stored list.
export function normalizeLinks(value: unknown): QuickLink[] {
  if (!Array.isArray(value)) return [];
  const links: QuickLink[] = [];
  const taken = new Set<string>();
  // A derived or repeated id gets a suffix, so an edit or a removal touches one link.
  const unique = (id: string): string => {
    let candidate = id;
    for (let n = 2; taken.has(candidate); n += 1) candidate = `${id}-${n}`;
    taken.add(candidate);
    return candidate;
  };
  for (const entry of value as unknown[]) {
    if (typeof entry !== "object" || entry === null) continue;
    const raw = entry as Record<string, unknown>;
    const url = text(raw.url).trim();
    if (url === "") continue;
    const createdAt = moment(raw.createdAt);
    const title = text(raw.title).trim();
    links.push({
      id: unique(text(raw.id) !== "" ? text(raw.id) : `l${createdAt}-${url.length}`),
      title: title === "" ? defaultTitle(url) : title,
      url,
      note: text(raw.note).trim(),
      favorite: raw.favorite === true,
      uses: count(raw.uses),
      lastUsedAt: count(raw.lastUsedAt),
      createdAt,
      updatedAt: typeof raw.updatedAt === "number" && Number.isFinite(raw.updatedAt) ? raw.updatedAt : createdAt,
    });
  }
  return links;
}

export function searchLinks(links: readonly QuickLink[], query: string, sort: LinkSort, locale = "es"): QuickLink[] {
  const wanted = query.trim().toLowerCase();
  const found = links.filter(
    (link) => wanted === "" || link.title.toLowerCase().includes(wanted) || link.url.toLowerCase().includes(wanted) || link.note.toLowerCase().includes(wanted),
  );
  const collator = new Intl.Collator(locale);
  const within = (a: QuickLink, b: QuickLink): number => {
    switch (sort) {
      case "recent":
        return b.updatedAt - a.updatedAt;
      case "used":
        return b.uses - a.uses || b.lastUsedAt - a.lastUsedAt || b.updatedAt - a.updatedAt;
      case "alpha":
        return collator.compare(a.title, b.title) || b.updatedAt - a.updatedAt;
    }
  };
  return found.sort((a, b) => Number(b.favorite) - Number(a.favorite) || within(a, b));
}

export const matchLinks = (links: readonly QuickLink[], reference: string): QuickLink[] =>
  matchReference(
    links,
    reference,
    (link) => link.id,
    (link) => link.title,
  );
