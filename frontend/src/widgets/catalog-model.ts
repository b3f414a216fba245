import { compareVersions, HOST_API_VERSION, hostApiCompatible } from "./plugin-manifest";

// The catalog document as the page reads it: item records, version checks,
// merging, ordering and search, as plain rules.

export type Pricing = "free" | "paid" | "freemium";

interface ItemBase {
  id: string;
  name: string;
  description?: string;
  longDescription?: string;
  tags: string[];
  namesOther: string[];
  descriptionsOther: string[];
  vendor?: string;
  pricing: Pricing;
}

export interface WidgetItem extends ItemBase {
  kind: "widget";
  version: string;
  minHostApi: string;
  url: string;
  sha256: string;
  sig: string;
  icon?: string;
  category?: string;
  platforms?: ("desktop" | "mobile")[];
  minAppVersion?: string;
  media?: { screenshot: string; alt?: string };
  order?: number;
}

export interface Installer {
  os: string;
  arch: string;
  version?: string;
  installerUrl: string;
  sha256?: string;
}

export interface AppItem extends ItemBase {
  kind: "app";
  bundleId?: string;
  website?: string;
  platforms: Installer[];
}

export type CatalogItem = WidgetItem | AppItem;

export interface ParsedCatalog {
  items: CatalogItem[];
  total: number;
  dropped: number;
}

const WIDGET_ID = /^[a-z0-9-]{1,64}$/;
const TAG = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const MAX_TAGS = 8;
const MAX_MEDIA_LENGTH = 512;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

// The languages a localised text is read in, first found first.
function languageOrder(language: string): string[] {
  const order = [language];
  if (language !== "es" && language !== "en") order.push("en");
  if (language !== "es") order.push("es");
  order.push("en");
  return order;
}

// The chosen text and the other languages' texts beside it.
export function localized(value: unknown, language: string): { text: string; others: string[] } | null {
  if (typeof value === "string") return value === "" ? null : { text: value, others: [] };
  if (!isRecord(value)) return null;
  let chosen: string | null = null;
  for (const code of languageOrder(language)) {
    const candidate = text(value[code]);
    if (candidate !== undefined) {
      chosen = candidate;
      break;
    }
  }
  if (chosen === null) return null;
  const others: string[] = [];
  for (const candidate of Object.values(value)) {
    if (typeof candidate === "string" && candidate !== "" && candidate !== chosen && !others.includes(candidate)) others.push(candidate);
  }
  return { text: chosen, others };
}

export function readTags(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const tags: string[] = [];
  for (const entry of value) {
    if (typeof entry !== "string") continue;
    const tag = entry.trim().toLowerCase();
    if (tag.length < 1 || tag.length > 32 || !TAG.test(tag) || tags.includes(tag)) continue;
    tags.push(tag);
    if (tags.length === MAX_TAGS) break;
  }
  return tags;
}

function isLoopbackHostname(hostname: string): boolean {
  return hostname === "localhost" || hostname === "127.0.0.1" || hostname === "::1" || hostname === "[::1]";
}

// https, or http on a loopback host.
export function isPackageAddress(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === "https:" || (url.protocol === "http:" && isLoopbackHostname(url.hostname));
}

function readMedia(value: unknown, base: string, language: string): WidgetItem["media"] | undefined {
  if (!isRecord(value)) return undefined;
  const screenshot = text(value.screenshot);
  if (screenshot === undefined || screenshot.length > MAX_MEDIA_LENGTH) return undefined;
  let resolved: string;
  try {
    resolved = new URL(screenshot, base || undefined).href;
  } catch {
    return undefined;
  }
  if (!isPackageAddress(resolved)) return undefined;
  const alt = localized(value.alt, language)?.text;
  return alt === undefined ? { screenshot: resolved } : { screenshot: resolved, alt };
}

function readPricing(value: unknown): Pricing {
  if (isRecord(value) && (value.model === "paid" || value.model === "freemium")) return value.model;
  return "free";
}

function readBase(entry: Record<string, unknown>, id: string, language: string): ItemBase | null {
  const name = localized(entry.nameLocalized, language) ?? localized(entry.name, language);
  if (name === null) return null;
  const description = localized(entry.description, language);
  const longDescription = localized(entry.longDescription, language);
  const vendor = text(entry.vendor);
  return {
    id,
    name: name.text,
    ...(description && { description: description.text }),
    ...(longDescription && { longDescription: longDescription.text }),
    tags: readTags(entry.tags),
    namesOther: name.others,
    descriptionsOther: description?.others ?? [],
    ...(vendor !== undefined && { vendor }),
    pricing: readPricing(entry.pricing),
  };
}

function readWidget(entry: Record<string, unknown>, id: string, base: string, language: string): WidgetItem | null {
  if (!WIDGET_ID.test(id)) return null;
  const version = text(entry.version);
  const minHostApi = text(entry.minHostApi);
  const sha256 = text(entry.sha256);
  const sig = text(entry.sig);
  const url = text(entry.url);
  if (version === undefined || minHostApi === undefined || sha256 === undefined || sig === undefined) return null;
  if (url === undefined || !isPackageAddress(url)) return null;
  const common = readBase(entry, id, language);
  if (common === null) return null;
  const platforms = Array.isArray(entry.platforms)
    ? entry.platforms.filter((value): value is "desktop" | "mobile" => value === "desktop" || value === "mobile")
    : [];
  const icon = text(entry.icon);
  const category = text(entry.category);
  const minAppVersion = typeof entry.minAppVersion === "string" && entry.minAppVersion.trim() !== "" ? entry.minAppVersion : undefined;
  const media = readMedia(entry.media, base, language);
  const order = typeof entry.order === "number" && Number.isFinite(entry.order) ? entry.order : undefined;
  return {
    ...common,
    kind: "widget",
    version,
    minHostApi,
    url,
    sha256,
    sig,
    ...(icon !== undefined && { icon }),
    ...(category !== undefined && { category }),
    ...(platforms.length > 0 && { platforms }),
    ...(minAppVersion !== undefined && { minAppVersion }),
    ...(media !== undefined && { media }),
    ...(order !== undefined && { order }),
  };
}

function isHttpsText(value: string | undefined): value is string {
  return value !== undefined && value.startsWith("https://");
}

function readApp(entry: Record<string, unknown>, id: string, language: string): AppItem | null {
  if (!Array.isArray(entry.platforms)) return null;
  const platforms: Installer[] = [];
  for (const candidate of entry.platforms) {
    if (!isRecord(candidate)) continue;
    const os = text(candidate.os);
    const installerUrl = text(candidate.installerUrl);
    if (os === undefined || !isHttpsText(installerUrl)) continue;
    const version = text(candidate.version);
    const sha256 = text(candidate.sha256);
    platforms.push({
      os,
      arch: typeof candidate.arch === "string" ? candidate.arch : "",
      installerUrl,
      ...(version !== undefined && { version }),
      ...(sha256 !== undefined && { sha256 }),
    });
  }
  if (platforms.length === 0) return null;
  const common = readBase(entry, id, language);
  if (common === null) return null;
  const bundleId = text(entry.bundleId);
  const website = text(entry.website);
  return {
    ...common,
    kind: "app",
    ...(bundleId !== undefined && { bundleId }),
    ...(isHttpsText(website) && { website }),
    platforms,
  };
}

// The readable items of a document; `base` resolves relative picture addresses.
export function readCatalog(document: unknown, language: string, base: string): ParsedCatalog {
  if (!isRecord(document)) return { items: [], total: 0, dropped: 0 };
  const list = Array.isArray(document.items) ? document.items : Array.isArray(document.tools) ? document.tools : null;
  if (list === null) return { items: [], total: 0, dropped: 0 };
  const items: CatalogItem[] = [];
  for (const entry of list) {
    if (!isRecord(entry)) continue;
    const id = text(entry.id);
    if (id === undefined) continue;
    const item = entry.kind === "widget" ? readWidget(entry, id, base, language) : readApp(entry, id, language);
    if (item !== null) items.push(item);
  }
  return { items, total: list.length, dropped: list.length - items.length };
}

// "generatedAt" in milliseconds: a number, or a date text.
export function documentAge(document: unknown): number | null {
  if (!isRecord(document)) return null;
  const value = document.generatedAt;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? null : parsed;
  }
  return null;
}

export function catalogTooNew(document: unknown): boolean {
  return isRecord(document) && typeof document.version === "number" && document.version > 2;
}

// The document's "minAppVersion" when it asks for more than the running version.
export function catalogRequiresNewerApp(document: unknown, running: string | null): string | null {
  if (!isRecord(document) || typeof document.minAppVersion !== "string" || document.minAppVersion.trim() === "") return null;
  if (running === null) return null;
  return compareVersions(document.minAppVersion, running) > 0 ? document.minAppVersion : null;
}

export type Compatibility = { ok: true } | { ok: false; reason: "app" | "hostApi"; required: string };

export function itemCompatibility(item: WidgetItem, running: string | null, hostApi: string = HOST_API_VERSION): Compatibility {
  if (running !== null && item.minAppVersion !== undefined && compareVersions(item.minAppVersion, running) > 0)
    return { ok: false, reason: "app", required: item.minAppVersion };
  if (!hostApiCompatible(item.minHostApi, hostApi)) return { ok: false, reason: "hostApi", required: item.minHostApi };
  return { ok: true };
}

export function isUpdatable(item: WidgetItem, installed: string | null, running: string | null): boolean {
  return installed !== null && installed !== "" && compareVersions(item.version, installed) > 0 && itemCompatibility(item, running).ok;
}

// The catalog offers an older version than the installed one: shown, never offered as an update.
export function isOlderThanInstalled(item: WidgetItem, installed: string | null): boolean {
  return installed !== null && installed !== "" && compareVersions(item.version, installed) < 0;
}

export function highestRequiredAppVersion(items: readonly WidgetItem[], running: string | null): string | null {
  let highest: string | null = null;
  for (const item of items) {
    const compatibility = itemCompatibility(item, running);
    if (!compatibility.ok && compatibility.reason === "app" && (highest === null || compareVersions(compatibility.required, highest) > 0))
      highest = compatibility.required;
  }
  return highest;
}

export interface Sourced {
  item: CatalogItem;
  sourceUrl?: string;
}

export function mergeCatalogs(official: readonly CatalogItem[], extras: readonly { url: string; items: readonly CatalogItem[] }[]): Sourced[] {
  const seen = new Set<string>();
  const merged: Sourced[] = [];
  for (const item of official) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    merged.push({ item });
  }
  for (const extra of extras) {
    for (const item of extra.items) {
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      merged.push({ item, sourceUrl: extra.url });
    }
  }
  return merged;
}

// Lower keys first, keyless ones last; among equals the later entry first.
export function orderItems<T>(items: readonly T[], order: (item: T) => number | undefined): T[] {
  return items
    .map((item, index) => ({ item, index, key: order(item) }))
    .sort((a, b) => {
      if (a.key !== undefined && b.key !== undefined && a.key !== b.key) return a.key - b.key;
      if (a.key !== undefined && b.key === undefined) return -1;
      if (a.key === undefined && b.key !== undefined) return 1;
      return b.index - a.index;
    })
    .map((entry) => entry.item);
}

export function pickInstaller(item: AppItem, os: string, arch?: string): Installer | null {
  const matching = item.platforms.filter((installer) => installer.os === os);
  if (matching.length === 0) return null;
  if (arch !== undefined) {
    const exact = matching.find((installer) => installer.arch === arch);
    if (exact !== undefined) return exact;
  }
  return matching[0] ?? null;
}

export function normalizeSearch(value: string): string {
  return value.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/\s+/g, " ").trim();
}

function fieldScore(field: string | undefined, query: string, words: readonly string[], weight: number): number {
  if (field === undefined || field === "") return 0;
  const normalized = normalizeSearch(field);
  const at = normalized.indexOf(query);
  if (at >= 0) return weight + Math.max(0, 20 - at / 10);
  if (words.length >= 2) return weight * 0.6 * (words.filter((word) => normalized.includes(word)).length / words.length);
  return 0;
}

// What the search reads of a row.
export type Searchable = Pick<ItemBase, "name" | "description" | "tags" | "namesOther" | "descriptionsOther">;

export function catalogScore(item: Searchable, rawQuery: string): number {
  const query = normalizeSearch(rawQuery);
  if (query === "") return 1;
  const words = query.split(" ").filter((word) => word.length >= 3);
  const scores = [
    fieldScore(item.name, query, words, 100),
    fieldScore(item.description, query, words, 30),
    ...item.tags.map((tag) => fieldScore(tag, query, words, 60)),
    ...item.namesOther.map((name) => fieldScore(name, query, words, 100) * 0.85),
    ...item.descriptionsOther.map((description) => fieldScore(description, query, words, 30) * 0.85),
  ];
  return Math.max(0, ...scores);
}

export function catalogMatches(item: Searchable, query: string): boolean {
  return catalogScore(item, query) > 0;
}

const STALE = /\bhttp\s*(404|410)\b/;

// Whether an install's failure says the catalog entry is out of date.
export function looksStale(error: string): boolean {
  const lowered = error.toLowerCase();
  return STALE.test(lowered) || lowered.includes("sha256 no coincide");
}

// The filter panel's interests and the tags that belong to each.
export const INTERESTS = {
  dev: ["dev", "code", "git", "api", "json", "regex"],
  productivity: ["productivity", "tasks", "notes", "checklist", "timer"],
  finance: ["finance", "money", "invoicing", "budget"],
  crypto: ["crypto", "bitcoin", "web3"],
  media: ["media", "video", "audio", "image", "photo", "news"],
  business: ["business", "sales", "crm", "team"],
  fun: ["fun", "games"],
  system: ["system", "monitor", "clipboard", "cpu", "network"],
} as const satisfies Record<string, readonly string[]>;

export type Interest = keyof typeof INTERESTS;

// With no interest chosen every row passes; else one of its tags must belong to one.
export function matchesInterests(tags: readonly string[], chosen: ReadonlySet<Interest>): boolean {
  if (chosen.size === 0) return true;
  return [...chosen].some((interest) => (INTERESTS[interest] as readonly string[]).some((tag) => tags.includes(tag)));
}
