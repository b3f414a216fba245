import { fallbackChain, loadedChain, type Locale } from "./languages";
import { FRAME_TABLES } from "./tables";
import type { TextTable } from "./text-table";

// Lookup of texts: the built-in frame tables first, then the namespaces that
// widgets and plugins register at run time, along the language's chain.

export type { TextTable };

export type TextValues = Record<string, string | number>;

export interface Translator {
  locale: Locale;
  t(key: string, values?: TextValues): string;
  tn(key: string, count: number, values?: TextValues): string;
}

type RuntimeTables = Map<Locale, Map<string, TextTable>>;

const runtime: RuntimeTables = new Map();
const runtimeListeners = new Set<() => void>();

function follow(table: TextTable | undefined, path: string[]): string | undefined {
  let node: string | TextTable | undefined = table;
  for (const part of path) {
    if (node === undefined || typeof node === "string") return undefined;
    node = node[part];
  }
  return typeof node === "string" ? node : undefined;
}

// Adds a namespace for every language given; the answer removes it from all
// languages, whichever registration put it there.
export function register(namespace: string, texts: Partial<Record<Locale, TextTable>>): () => void {
  for (const [code, table] of Object.entries(texts) as [Locale, TextTable][]) {
    let namespaces = runtime.get(code);
    if (namespaces === undefined) runtime.set(code, (namespaces = new Map()));
    namespaces.set(namespace, table);
  }
  notifyRuntime();
  return () => {
    for (const namespaces of runtime.values()) namespaces.delete(namespace);
    notifyRuntime();
  };
}

// Namespaces whose texts arrive in chunks of their own, one per language:
// each language of a namespace loads once, the first time the window asks
// for that language's runtime tables, and registers what it brings. A failed
// load is tried again on the next call.
type TextsLoader = (code: Locale) => Promise<TextTable | undefined>;

interface LazyNamespace {
  load: TextsLoader;
  loaded: Set<Locale>;
  loading: Map<Locale, Promise<void>>;
}

const lazyNamespaces = new Map<string, LazyNamespace>();

export function registerLazy(namespace: string, load: TextsLoader): void {
  lazyNamespaces.set(namespace, { load, loaded: new Set(), loading: new Map() });
}

// Whether every lazy namespace holds the part of the language's chain a
// lookup can reach.
export function runtimeTablesLoaded(locale: Locale): boolean {
  const codes = loadedChain(locale);
  for (const entry of lazyNamespaces.values()) if (codes.some((code) => !entry.loaded.has(code))) return false;
  return true;
}

function loadLazy(namespace: string, entry: LazyNamespace, code: Locale): Promise<void> {
  if (entry.loaded.has(code)) return Promise.resolve();
  let loading = entry.loading.get(code);
  if (loading === undefined) {
    loading = entry.load(code).then(
      (table) => {
        entry.loading.delete(code);
        if (lazyNamespaces.get(namespace) !== entry) return;
        entry.loaded.add(code);
        if (table !== undefined) setRuntimeTable(namespace, code, table);
      },
      (error: unknown) => {
        entry.loading.delete(code);
        throw error;
      },
    );
    entry.loading.set(code, loading);
  }
  return loading;
}

// Loads the lazy namespaces of that part of the chain, side by side.
export function loadRuntimeTables(locale: Locale): Promise<void> {
  const codes = loadedChain(locale);
  const loads = [...lazyNamespaces].flatMap(([namespace, entry]) => codes.map((code) => loadLazy(namespace, entry, code)));
  return loads.length === 0 ? Promise.resolve() : Promise.all(loads).then(() => undefined);
}

function setRuntimeTable(namespace: string, code: Locale, table: TextTable): void {
  let namespaces = runtime.get(code);
  if (namespaces === undefined) runtime.set(code, (namespaces = new Map()));
  namespaces.set(namespace, table);
  notifyRuntime();
}

function notifyRuntime(): void {
  for (const listener of [...runtimeListeners]) listener();
}

export function onRuntimeTablesChange(listener: () => void): () => void {
  runtimeListeners.add(listener);
  return () => runtimeListeners.delete(listener);
}

export interface TextSources {
  frame: Partial<Record<Locale, TextTable>>;
  runtime: RuntimeTables;
}

const DEFAULT_SOURCES: TextSources = { frame: FRAME_TABLES, runtime };

function lookup(sources: TextSources, chain: Locale[], key: string): string | undefined {
  const path = key.split(".");
  for (const code of chain) {
    const found = follow(sources.frame[code], path);
    if (found !== undefined) return found;
  }
  const dot = key.indexOf(".");
  if (dot < 0) return undefined;
  const namespace = key.slice(0, dot);
  const rest = key.slice(dot + 1).split(".");
  for (const code of chain) {
    const found = follow(sources.runtime.get(code)?.get(namespace), rest);
    if (found !== undefined) return found;
  }
  return undefined;
}

export function defaultPlaceholders(mac: boolean): TextValues {
  return mac
    ? { mod: "⌘", modShift: "⇧⌘", switcher: "⌘Tab", home: "~/", pathSep: "/", appPath: "/Applications/App.app" }
    : { mod: "Ctrl+", modShift: "Ctrl+Shift+", switcher: "Alt+Tab", home: "~/", pathSep: "/", appPath: "/usr/bin/app" };
}

export function fillPlaceholders(text: string, values: TextValues): string {
  return text.replace(/\{(\w+)\}/g, (whole, word: string) => (Object.prototype.hasOwnProperty.call(values, word) ? String(values[word]) : whole));
}

const pluralRules = new Map<string, Intl.PluralRules>();

function pluralCategory(locale: string, count: number): "one" | "other" {
  let rules = pluralRules.get(locale);
  if (rules === undefined) pluralRules.set(locale, (rules = new Intl.PluralRules(locale)));
  return rules.select(count) === "one" ? "one" : "other";
}

export function createTranslator(locale: Locale, mac: boolean, sources: TextSources = DEFAULT_SOURCES): Translator {
  const chain = fallbackChain(locale);
  const defaults = defaultPlaceholders(mac);
  const t = (key: string, values?: TextValues): string => fillPlaceholders(lookup(sources, chain, key) ?? key, { ...defaults, ...values });
  const tn = (key: string, count: number, values?: TextValues): string => {
    const path = `${key}.other`.split(".");
    let pluralLocale: string | undefined = chain.find((code) => follow(sources.frame[code], path) !== undefined);
    if (pluralLocale === undefined) {
      const dot = key.indexOf(".");
      if (dot >= 0) {
        const namespace = key.slice(0, dot);
        const rest = `${key.slice(dot + 1)}.other`.split(".");
        const holds = (code: Locale) => follow(sources.runtime.get(code)?.get(namespace), rest) !== undefined;
        // The rules of the language whose text is shown: along the chain first.
        pluralLocale = chain.find(holds) ?? [...sources.runtime.keys()].find(holds);
      }
    }
    const category = pluralCategory(pluralLocale ?? locale, count);
    return t(`${key}.${category}`, { n: count, ...values });
  };
  return { locale, t, tn };
}

// The first non-empty text along the language's chain (manifests give some
// texts per language).
export function textOfLanguageMap(map: Partial<Record<string, string>> | null | undefined, locale: Locale): string | undefined {
  if (!map) return undefined;
  for (const code of fallbackChain(locale)) {
    const text = map[code];
    if (typeof text === "string" && text !== "") return text;
  }
  return undefined;
}

export function moduleName(definition: { name: string; nameKey?: string }, t: Translator["t"]): string {
  return definition.nameKey ? t(definition.nameKey) : definition.name;
}

export function windowTitle(definition: { name: string; nameKey?: string; window?: { titleKey?: string; title?: string } }, t: Translator["t"]): string {
  if (definition.window?.titleKey) return t(definition.window.titleKey);
  if (definition.window?.title) return definition.window.title;
  return moduleName(definition, t);
}

// Every key path of a table, for the parity check between languages.
export function keyPaths(table: TextTable, prefix = ""): string[] {
  const paths: string[] = [];
  for (const [key, value] of Object.entries(table)) {
    const path = prefix === "" ? key : `${prefix}.${key}`;
    if (typeof value === "string") paths.push(path);
    else paths.push(...keyPaths(value, path));
  }
  return paths;
}
