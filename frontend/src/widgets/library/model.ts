// The snippet library's data and its pure operations: each takes a value and
// answers a new one (or its input when nothing changes).

export const LIBRARY_MAX_BODY_BYTES = 1_048_576;
export const LIBRARY_DEFAULT_CATEGORIES = ["Prompts", "Emails", "Snippets"];
// The library holds at most this many snippets: further additions are
// refused, so the one store file stays quick to read and write.
export const LIBRARY_MAX_SNIPPETS = 5_000;
const TITLE_MAX = 48;
const TAG_MAX = 24;
const PREVIEW_MAX = 160;
export const SEARCH_DEFAULT_LIMIT = 20;
const TOP_LIST = 5;
const BUILTINS = new Set(["clipboard", "portapapeles", "fecha", "date", "hora", "time"]);

export interface Snippet {
  id: string;
  title: string;
  body: string;
  category: string;
  tags: string[];
  favorite: boolean;
  uses: number;
  lastUsedAt: number;
  createdAt: number;
  updatedAt: number;
}

export interface LibraryData {
  version: 2;
  snippets: Snippet[];
  categories: string[];
}

export type LibrarySort = "recent" | "used" | "alpha";
export const SORTS: LibrarySort[] = ["recent", "used", "alpha"];

export interface LibraryView {
  version: 1;
  sort: LibrarySort;
  collapsed: string[];
}

export const DEFAULT_LIBRARY: LibraryData = { version: 2, snippets: [], categories: [...LIBRARY_DEFAULT_CATEGORIES] };
export const DEFAULT_VIEW: LibraryView = { version: 1, sort: "recent", collapsed: [] };

export interface SnippetInput {
  title?: string;
  body: string;
  category?: string;
  tags?: string | string[];
}

const WHITE = /[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/;
const trim = (text: string): string => text.replace(/^[\s\u0085]+|[\s\u0085]+$/g, "");

export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

export function bodyHash(body: string): number {
  let hash = 0;
  for (let index = 0; index < body.length; index++) hash = (Math.imul(hash, 31) + body.charCodeAt(index)) | 0;
  return hash;
}

export function defaultTitle(body: string): string {
  const line = body.split("\n").find((candidate) => trim(candidate) !== "");
  const title = line === undefined ? "" : trim(line);
  return title.length > TITLE_MAX ? `${title.slice(0, TITLE_MAX - 1)}…` : title;
}

export function normalizeTag(value: unknown): string {
  return trim(String(value).replace(/^#+/, "")).replace(/\s+/g, " ").toLowerCase().slice(0, TAG_MAX);
}

export function parseTags(value: unknown): string[] {
  const parts = Array.isArray(value) ? value : typeof value === "string" ? value.split(/[,\n]/) : [];
  const tags: string[] = [];
  for (const part of parts) {
    const tag = normalizeTag(part);
    if (tag !== "" && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

export function normalizeCategoryPath(text: string): string {
  return text
    .split("/")
    .map((segment) => trim(segment))
    .filter((segment) => segment !== "")
    .join("/");
}

export const leafLabel = (path: string): string => path.split("/").pop() ?? "";
export const depthOf = (path: string): number => Math.max(0, path.split("/").length - 1);
export const pathContains = (path: string, category: string): boolean => category === path || category.startsWith(`${path}/`);

export function addCategory(categories: string[], path: string): string[] {
  const normal = normalizeCategoryPath(path);
  if (normal === "" || categories.some((known) => known.toLowerCase() === normal.toLowerCase())) return categories;
  return [...categories, normal];
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function normalizeSnippet(value: unknown, fallbackCreatedAt: number): Snippet | null {
  if (typeof value !== "object" || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.body !== "string" || trim(raw.body) === "") return null;
  const body = trim(raw.body);
  const createdAt = isNumber(raw.createdAt) ? raw.createdAt : fallbackCreatedAt;
  const id = raw.id !== undefined && raw.id !== null && String(raw.id) !== "" ? String(raw.id) : `s${createdAt}-${Math.abs(bodyHash(body))}`;
  const title = typeof raw.title === "string" && trim(raw.title) !== "" ? trim(raw.title) : defaultTitle(body);
  return {
    id,
    title,
    body,
    category: typeof raw.category === "string" ? normalizeCategoryPath(raw.category) : "",
    tags: parseTags(raw.tags),
    favorite: raw.favorite === true,
    uses: isNumber(raw.uses) && raw.uses > 0 ? Math.floor(raw.uses) : 0,
    lastUsedAt: isNumber(raw.lastUsedAt) ? raw.lastUsedAt : 0,
    createdAt,
    updatedAt: isNumber(raw.updatedAt) ? raw.updatedAt : createdAt,
  };
}

export function normalizeLibrary(stored: unknown): LibraryData {
  const raw = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  const snippets = Array.isArray(raw.snippets)
    ? raw.snippets.map((entry) => normalizeSnippet(entry, 0)).filter((entry): entry is Snippet => entry !== null)
    : [];
  const categories = Array.isArray(raw.categories)
    ? raw.categories
        .filter((entry): entry is string => typeof entry === "string")
        .map(trim)
        .filter((entry) => entry !== "")
    : [...LIBRARY_DEFAULT_CATEGORIES];
  return { version: 2, snippets, categories };
}

export type BodyCheck = "empty" | "tooLarge" | "valid";

export function validateBody(body: string, stored?: string): BodyCheck {
  if (trim(body) === "") return "empty";
  if (stored !== undefined && body === stored) return "valid";
  return utf8Bytes(body) > LIBRARY_MAX_BODY_BYTES ? "tooLarge" : "valid";
}

export const libraryFull = (data: LibraryData): boolean => data.snippets.length >= LIBRARY_MAX_SNIPPETS;

export function addSnippet(data: LibraryData, input: SnippetInput, id: string, now: number): LibraryData {
  const body = trim(input.body);
  if (body === "" || libraryFull(data)) return data;
  const category = normalizeCategoryPath(input.category ?? "");
  const title = trim(input.title ?? "");
  const snippet: Snippet = {
    id,
    title: title !== "" ? title : defaultTitle(body),
    body,
    category,
    tags: parseTags(input.tags ?? []),
    favorite: false,
    uses: 0,
    lastUsedAt: 0,
    createdAt: now,
    updatedAt: now,
  };
  return { ...data, snippets: [snippet, ...data.snippets], categories: addCategory(data.categories, category) };
}

export interface AddOutcome {
  state: LibraryData;
  snippet: Snippet | null;
  alreadyExisted: boolean;
}

export function addSnippetUnlessPresent(data: LibraryData, input: SnippetInput, id: string, now: number): AddOutcome {
  const body = trim(input.body);
  if (body === "") return { state: data, snippet: null, alreadyExisted: false };
  const existing = data.snippets.find((snippet) => snippet.body === body);
  if (existing) return { state: data, snippet: existing, alreadyExisted: true };
  const state = addSnippet(data, input, id, now);
  return { state, snippet: state.snippets.find((snippet) => snippet.id === id) ?? null, alreadyExisted: false };
}

export function updateSnippet(data: LibraryData, id: string, input: SnippetInput, now: number): LibraryData {
  const body = trim(input.body);
  if (body === "" || !data.snippets.some((snippet) => snippet.id === id)) return data;
  const category = normalizeCategoryPath(input.category ?? "");
  const title = trim(input.title ?? "");
  return {
    ...data,
    snippets: data.snippets.map((snippet) =>
      snippet.id !== id
        ? snippet
        : {
            ...snippet,
            body,
            title: title !== "" ? title : defaultTitle(body),
            category,
            tags: input.tags === undefined ? snippet.tags : parseTags(input.tags),
            updatedAt: now,
          },
    ),
    categories: addCategory(data.categories, category),
  };
}

export function deleteSnippet(data: LibraryData, id: string): LibraryData {
  if (!data.snippets.some((snippet) => snippet.id === id)) return data;
  return { ...data, snippets: data.snippets.filter((snippet) => snippet.id !== id) };
}

export function toggleFavorite(data: LibraryData, id: string): LibraryData {
  return { ...data, snippets: data.snippets.map((snippet) => (snippet.id === id ? { ...snippet, favorite: !snippet.favorite } : snippet)) };
}

export function recordUse(data: LibraryData, id: string, now: number): LibraryData {
  return {
    ...data,
    snippets: data.snippets.map((snippet) =>
      snippet.id === id ? { ...snippet, uses: snippet.uses + 1, lastUsedAt: now === 0 ? snippet.lastUsedAt : now } : snippet,
    ),
  };
}

// The category list, the snippets' categories and all their ancestors.
export function libraryPaths(data: LibraryData): string[] {
  const paths = new Set<string>();
  const addWithAncestors = (path: string) => {
    const segments = normalizeCategoryPath(path).split("/");
    for (let end = 1; end <= segments.length; end++) {
      const prefix = segments.slice(0, end).join("/");
      if (prefix !== "") paths.add(prefix);
    }
  };
  data.categories.forEach(addWithAncestors);
  data.snippets.forEach((snippet) => addWithAncestors(snippet.category));
  return [...paths];
}

export function deleteFolder(data: LibraryData, path: string): LibraryData {
  const normal = normalizeCategoryPath(path);
  if (normal === "" || !libraryPaths(data).includes(normal)) return data;
  return {
    ...data,
    categories: data.categories.filter((category) => !pathContains(normal, normalizeCategoryPath(category))),
    snippets: data.snippets.map((snippet) => (pathContains(normal, snippet.category) ? { ...snippet, category: "" } : snippet)),
  };
}

export function folderRenameTarget(path: string, name: string): string {
  const normal = normalizeCategoryPath(name);
  if (normal === "") return path;
  const parent = path.split("/").slice(0, -1).join("/");
  return parent === "" ? normal : `${parent}/${normal}`;
}

export function renameFolder(data: LibraryData, from: string, to: string): LibraryData {
  const old = normalizeCategoryPath(from);
  const next = normalizeCategoryPath(to);
  if (old === "" || next === "" || old === next) return data;
  const paths = libraryPaths(data);
  if (!paths.includes(old) || paths.some((path) => path.toLowerCase() === next.toLowerCase())) return data;
  const moved = (category: string) => (pathContains(old, category) ? next + category.slice(old.length) : category);
  return {
    ...data,
    categories: data.categories.map((category) => moved(normalizeCategoryPath(category))),
    snippets: data.snippets.map((snippet) => (pathContains(old, snippet.category) ? { ...snippet, category: moved(snippet.category) } : snippet)),
  };
}

export function renameTag(data: LibraryData, from: string, to: string): LibraryData {
  const old = normalizeTag(from);
  const next = normalizeTag(to);
  if (old === "" || next === "" || old === next) return data;
  return {
    ...data,
    snippets: data.snippets.map((snippet) =>
      snippet.tags.includes(old) ? { ...snippet, tags: parseTags(snippet.tags.map((tag) => (tag === old ? next : tag))) } : snippet,
    ),
  };
}

const PLACEHOLDER = /\{\{\s*([^{}]+?)\s*\}\}/g;

function placeholderNames(body: string): string[] {
  return [...body.matchAll(PLACEHOLDER)].map((match) => trim(match[1] ?? ""));
}

export function templateVariables(body: string): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const name of placeholderNames(body)) {
    const key = name.toLowerCase();
    if (name === "" || BUILTINS.has(key) || seen.has(key)) continue;
    seen.add(key);
    names.push(name);
  }
  return names;
}

export function usesClipboard(body: string): boolean {
  return placeholderNames(body).some((name) => ["clipboard", "portapapeles"].includes(name.toLowerCase()));
}

export interface TemplateContext {
  now: number;
  clipboard: string;
  locale: string;
}

export function expandTemplate(body: string, values: Record<string, string>, context: TemplateContext): string {
  const when = new Date(context.now);
  const date = when.toLocaleDateString(context.locale);
  const time = when.toLocaleTimeString(context.locale, { hour: "2-digit", minute: "2-digit" });
  const filled = new Map<string, string>([
    ["clipboard", context.clipboard],
    ["portapapeles", context.clipboard],
    ["fecha", date],
    ["date", date],
    ["hora", time],
    ["time", time],
  ]);
  for (const [name, value] of Object.entries(values)) if (value !== "") filled.set(trim(name).toLowerCase(), value);
  return body.replace(PLACEHOLDER, (whole, name: string) => filled.get(trim(name).toLowerCase()) ?? whole);
}

export interface SnippetQuery {
  category?: string | null;
  text?: string;
  tags?: string[];
  sort?: LibrarySort;
}

export function parseSearch(text: string): { text: string; tags: string[] } {
  const pieces = text.split(WHITE_SPLIT).filter((piece) => piece !== "");
  const tags: string[] = [];
  const words: string[] = [];
  for (const piece of pieces) {
    if (piece.length > 1 && piece.startsWith("#")) {
      const tag = normalizeTag(piece);
      if (tag !== "" && !tags.includes(tag)) tags.push(tag);
    } else words.push(piece);
  }
  return { text: words.join(" "), tags };
}
const WHITE_SPLIT = new RegExp(`${WHITE.source}+`);

export function filterSnippets(snippets: Snippet[], query: SnippetQuery, locale?: string): Snippet[] {
  const parsed = parseSearch(query.text ?? "");
  const wanted = parseTags([...(query.tags ?? []), ...parsed.tags]);
  const needle = trim(parsed.text).toLowerCase();
  const category = query.category;
  const matches = snippets.filter((snippet) => {
    if (category !== undefined && category !== null) {
      if (category === "" ? snippet.category !== "" : !pathContains(category, snippet.category)) return false;
    }
    if (!wanted.every((tag) => snippet.tags.includes(tag))) return false;
    if (needle === "") return true;
    return snippet.title.toLowerCase().includes(needle) || snippet.body.toLowerCase().includes(needle) || snippet.tags.some((tag) => tag.includes(needle));
  });
  const sort = query.sort ?? "recent";
  return matches.sort((a, b) => {
    if (a.favorite !== b.favorite) return a.favorite ? -1 : 1;
    if (sort === "used") return b.uses - a.uses || b.lastUsedAt - a.lastUsedAt || b.updatedAt - a.updatedAt;
    if (sort === "alpha") return a.title.localeCompare(b.title, locale) || b.updatedAt - a.updatedAt;
    return b.updatedAt - a.updatedAt;
  });
}

export function tagCounts(snippets: Snippet[], locale?: string): { tag: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const snippet of snippets) for (const tag of snippet.tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts].map(([tag, count]) => ({ tag, count })).sort((a, b) => b.count - a.count || a.tag.localeCompare(b.tag, locale));
}

export function tagChips(snippets: Snippet[], active: string[], locale?: string): { tag: string; count: number; active: boolean }[] {
  const counts = tagCounts(snippets, locale);
  const activeTags = parseTags(active);
  return [
    ...activeTags.map((tag) => ({ tag, count: counts.find((entry) => entry.tag === tag)?.count ?? 0, active: true })),
    ...counts.filter((entry) => !activeTags.includes(entry.tag)).map((entry) => ({ ...entry, active: false })),
  ];
}

export function categoryChips(categories: string[], active: string | null | undefined): string[] {
  const list: string[] = [];
  const push = (path: string) => {
    if (path !== "" && !list.includes(path)) list.push(path);
  };
  const normal = [...new Set(categories.map(normalizeCategoryPath).filter((path) => path !== ""))];
  const childrenOf = (path: string) => normal.filter((candidate) => candidate.startsWith(`${path}/`) && depthOf(candidate) === depthOf(path) + 1);
  if (active !== undefined && active !== null && active !== "") {
    const segments = active.split("/");
    const chain = segments.map((_, index) => segments.slice(0, index + 1).join("/"));
    chain.forEach(push);
    childrenOf(active).forEach(push);
    chain.slice(0, -1).forEach((ancestor) => childrenOf(ancestor).forEach(push));
  }
  normal.filter((path) => depthOf(path) === 0).forEach(push);
  return list;
}

export interface FolderNode {
  path: string;
  label: string;
  children: FolderNode[];
  snippets: Snippet[];
  total: number;
}

export function folderTree(data: LibraryData, snippets: Snippet[], locale?: string): FolderNode[] {
  const paths = new Set(libraryPaths({ ...data, snippets: [...data.snippets, ...snippets] }));
  const nodes = new Map<string, FolderNode>();
  for (const path of paths) nodes.set(path, { path, label: leafLabel(path), children: [], snippets: [], total: 0 });
  const roots: FolderNode[] = [];
  for (const node of nodes.values()) {
    const parent = node.path.split("/").slice(0, -1).join("/");
    if (parent === "") roots.push(node);
    else nodes.get(parent)?.children.push(node);
  }
  for (const snippet of snippets) if (snippet.category !== "") nodes.get(snippet.category)?.snippets.push(snippet);
  const finish = (list: FolderNode[]): number => {
    list.sort((a, b) => a.label.localeCompare(b.label, locale));
    let sum = 0;
    for (const node of list) {
      node.total = node.snippets.length + finish(node.children);
      sum += node.total;
    }
    return sum;
  };
  finish(roots);
  return roots;
}

export interface LibraryStats {
  total: number;
  copies: number;
  neverUsed: number;
  favorites: number;
  withVariables: number;
  lastUsedAt: number;
  top: Snippet[];
  byCategory: { name: string; count: number }[];
}

export function libraryStats(data: LibraryData, locale?: string): LibraryStats {
  const snippets = data.snippets;
  const categories = new Map<string, number>();
  for (const snippet of snippets) {
    const name = snippet.category.split("/")[0] ?? "";
    categories.set(name, (categories.get(name) ?? 0) + 1);
  }
  return {
    total: snippets.length,
    copies: snippets.reduce((sum, snippet) => sum + snippet.uses, 0),
    neverUsed: snippets.filter((snippet) => snippet.uses === 0).length,
    favorites: snippets.filter((snippet) => snippet.favorite).length,
    withVariables: snippets.filter((snippet) => templateVariables(snippet.body).length > 0).length,
    lastUsedAt: snippets.reduce((latest, snippet) => Math.max(latest, snippet.lastUsedAt), 0),
    top: snippets
      .filter((snippet) => snippet.uses > 0)
      .sort((a, b) => b.uses - a.uses || b.lastUsedAt - a.lastUsedAt)
      .slice(0, TOP_LIST),
    byCategory: [...categories].map(([name, count]) => ({ name, count })).sort((a, b) => b.count - a.count || a.name.localeCompare(b.name, locale)),
  };
}

export const EXPORT_KIND = "quorvantel-trovane-library";

export function exportLibrary(data: LibraryData, now: number): string {
  return JSON.stringify({ kind: EXPORT_KIND, version: 2, exportedAt: now, categories: data.categories, snippets: data.snippets }, null, 2);
}

export interface ImportedLibrary {
  snippets: Snippet[];
  categories: string[];
}

export function parseLibraryImport(text: string): ImportedLibrary {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("no es un JSON válido");
  }
  const object = typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  const list = Array.isArray(value) ? value : object && Array.isArray(object.snippets) ? object.snippets : null;
  if (list === null) throw new Error("no tiene una lista de snippets");
  const snippets = list.map((entry) => normalizeSnippet(entry, 0)).filter((entry): entry is Snippet => entry !== null);
  if (snippets.length === 0) throw new Error("no hay ningún snippet con texto");
  const categories =
    object && Array.isArray(object.categories)
      ? object.categories
          .filter((entry): entry is string => typeof entry === "string")
          .map(normalizeCategoryPath)
          .filter((entry) => entry !== "")
      : [];
  return { snippets, categories };
}

export function importDifference(data: LibraryData, imported: Snippet[]): { add: Snippet[]; skipped: number } {
  const known = new Set(data.snippets.map((snippet) => snippet.id));
  const add: Snippet[] = [];
  let skipped = 0;
  for (const snippet of imported) {
    if (known.has(snippet.id)) skipped++;
    else {
      known.add(snippet.id);
      add.push(snippet);
    }
  }
  return { add, skipped };
}

export function mergeImport(data: LibraryData, added: Snippet[], categories: string[]): LibraryData {
  const room = added.slice(0, Math.max(0, LIBRARY_MAX_SNIPPETS - data.snippets.length));
  let merged = data.categories;
  for (const category of categories) merged = addCategory(merged, category);
  for (const snippet of room) merged = addCategory(merged, snippet.category);
  return { ...data, snippets: [...room, ...data.snippets], categories: merged };
}

export function resolveSnippetRef(snippets: Snippet[], reference: string): Snippet {
  const ref = trim(reference);
  const byId = ref === "" ? undefined : snippets.find((snippet) => snippet.id === ref);
  if (byId) return byId;
  let found = ref === "" ? [] : snippets.filter((snippet) => snippet.title.toLowerCase() === ref.toLowerCase());
  if (found.length === 0 && ref !== "") found = snippets.filter((snippet) => snippet.title.toLowerCase().includes(ref.toLowerCase()));
  if (found.length === 1 && found[0]) return found[0];
  if (found.length === 0) throw new Error(`No snippet matches ${JSON.stringify(ref)}. Use library_search to find it.`);
  const candidates = found.map((snippet) => `${JSON.stringify(snippet.title)} (id ${snippet.id})`).join(", ");
  throw new Error(`${JSON.stringify(ref)} is ambiguous — matches: ${candidates}. Call again with the id.`);
}

export function snippetPreview(snippet: Snippet) {
  const truncated = snippet.body.length > PREVIEW_MAX;
  return {
    id: snippet.id,
    title: snippet.title,
    category: snippet.category,
    tags: snippet.tags,
    favorite: snippet.favorite,
    uses: snippet.uses,
    preview: truncated ? `${snippet.body.slice(0, PREVIEW_MAX - 1)}…` : snippet.body,
    truncated,
    updatedAt: snippet.updatedAt,
  };
}

export function fullSnippet(snippet: Snippet) {
  return {
    id: snippet.id,
    title: snippet.title,
    category: snippet.category,
    tags: snippet.tags,
    favorite: snippet.favorite,
    body: snippet.body,
    variables: templateVariables(snippet.body),
    uses: snippet.uses,
    lastUsedAt: snippet.lastUsedAt,
    updatedAt: snippet.updatedAt,
  };
}
