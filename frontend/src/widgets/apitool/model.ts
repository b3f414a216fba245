import { isMethod, titleOf, type HeaderRow, type RequestFields } from "./templates";

// The saved requests, their categories, order, search and display titles.

export interface ApiRequest extends RequestFields {
  id: string;
  title: string;
  category: string;
  favorite: boolean;
  uses: number;
  createdAt: number;
  updatedAt: number;
}

export interface ApiToolData {
  version: 1;
  requests: ApiRequest[];
  categories: string[];
}

export const DEFAULT_CATEGORIES = ["Local", "Staging", "Prod"];
export const DEFAULT_DATA: ApiToolData = { version: 1, requests: [], categories: DEFAULT_CATEGORIES };

// The chip filter: every request, one named category, or the empty one.
export type CategoryFilter = { kind: "all" } | { kind: "named"; name: string } | { kind: "none" };

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const number = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function normalizeHeaders(value: unknown): HeaderRow[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((row): row is Record<string, unknown> => typeof row === "object" && row !== null)
    .map((row) => ({ name: text(row.name), value: text(row.value) }));
}

// What the store holds, with anything malformed left out or defaulted.
export function normalizeData(value: Partial<ApiToolData> | undefined): ApiToolData {
  const requests = (Array.isArray(value?.requests) ? value.requests : [])
    .filter((request): request is ApiRequest => typeof request === "object" && request !== null && typeof request.id === "string")
    .map((request) => ({
      id: request.id,
      title: text(request.title),
      method: isMethod(text(request.method)) ? request.method : "GET",
      url: text(request.url),
      headers: normalizeHeaders(request.headers),
      body: text(request.body),
      category: text(request.category),
      favorite: request.favorite === true,
      uses: number(request.uses),
      createdAt: number(request.createdAt),
      updatedAt: number(request.updatedAt),
    }));
  const categories = Array.isArray(value?.categories) ? value.categories.filter((name): name is string => typeof name === "string") : DEFAULT_CATEGORIES;
  return { version: 1, requests, categories };
}

export function displayTitle(request: Pick<ApiRequest, "title" | "method" | "url">): string {
  const title = request.title.trim();
  return title !== "" ? title : titleOf(request.method, request.url.trim());
}

export function matchesFilter(request: ApiRequest, filter: CategoryFilter): boolean {
  if (filter.kind === "all") return true;
  if (filter.kind === "none") return request.category === "";
  return request.category === filter.name;
}

// The list view's rows: the chip's requests whose title, address or method
// holds the search, favourites first, then the latest edited.
export function visibleRequests(requests: readonly ApiRequest[], filter: CategoryFilter, query: string): ApiRequest[] {
  const wanted = query.trim().toLowerCase();
  return requests
    .filter((request) => matchesFilter(request, filter))
    .filter((request) => wanted === "" || [request.title, request.url, request.method].some((field) => field.toLowerCase().includes(wanted)))
    .sort((a, b) => Number(b.favorite) - Number(a.favorite) || b.updatedAt - a.updatedAt);
}

// Whether the "Sin categoría" chip shows: some request's category is not listed.
export const hasUncategorized = (data: ApiToolData): boolean => data.requests.some((request) => !data.categories.includes(request.category));

export function newRequestCategory(filter: CategoryFilter, categories: readonly string[]): string {
  if (filter.kind === "named") return filter.name;
  if (filter.kind === "none") return "";
  return categories[0] ?? "";
}

export interface RequestInput extends RequestFields {
  title: string;
  category: string;
}

const withCategory = (categories: readonly string[], category: string): string[] =>
  category === "" || categories.some((name) => name.toLowerCase() === category.toLowerCase()) ? [...categories] : [...categories, category];

const cleanInput = (input: RequestInput) => ({
  title: input.title.trim(),
  method: input.method,
  url: input.url.trim(),
  headers: input.headers.map((row) => ({ ...row })),
  body: input.body,
  category: input.category.trim(),
});

export function addRequest(data: ApiToolData, input: RequestInput, id: string, now: number): ApiToolData {
  const request: ApiRequest = { id, ...cleanInput(input), favorite: false, uses: 0, createdAt: now, updatedAt: now };
  return { ...data, requests: [request, ...data.requests], categories: withCategory(data.categories, request.category) };
}

export function updateRequest(data: ApiToolData, id: string, input: RequestInput, now: number): ApiToolData {
  const clean = cleanInput(input);
  return {
    ...data,
    requests: data.requests.map((request) => (request.id === id ? { ...request, ...clean, updatedAt: now } : request)),
    categories: withCategory(data.categories, clean.category),
  };
}

export const deleteRequest = (data: ApiToolData, id: string): ApiToolData => ({ ...data, requests: data.requests.filter((request) => request.id !== id) });

export const toggleFavorite = (data: ApiToolData, id: string): ApiToolData => ({
  ...data,
  requests: data.requests.map((request) => (request.id === id ? { ...request, favorite: !request.favorite } : request)),
});

export const countUse = (data: ApiToolData, id: string): ApiToolData => ({
  ...data,
  requests: data.requests.map((request) => (request.id === id ? { ...request, uses: request.uses + 1 } : request)),
});

export const deleteCategory = (data: ApiToolData, name: string): ApiToolData => ({
  ...data,
  categories: data.categories.filter((category) => category !== name),
  requests: data.requests.map((request) => (request.category === name ? { ...request, category: "" } : request)),
});

// Names that hold a credential are asked in a password field.
export const isSecretVariable = (name: string): boolean => /token|secret|key|pass|auth|bearer/i.test(name);

// A JSON answer indented by two spaces; anything else as it came.
export function shownBody(body: string, contentType: string): string {
  const trimmed = body.trim();
  if (!(contentType.toLowerCase().includes("json") || trimmed.startsWith("{") || trimmed.startsWith("["))) return body;
  try {
    return JSON.stringify(JSON.parse(body), null, 2);
  } catch {
    return body;
  }
}

export type StatusClass = "success" | "redirect" | "error";
export const statusClass = (status: number): StatusClass =>
  status >= 200 && status <= 299 ? "success" : status >= 300 && status <= 399 ? "redirect" : "error";
