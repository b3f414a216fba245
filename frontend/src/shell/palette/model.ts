import type { ComponentType } from "react";
import type { TextValues } from "../../i18n";
import { isEnabled, tabOfWidget, userTabs, type Layout } from "../../widgets/layout";
import { builtinTab, isBuiltinTab } from "../../widgets/spaces";
import type { WidgetModule } from "../../widgets/types";

// The command palette's items, scoring and grouping, as plain rules.

export type PaletteMode = "jump" | "launch" | "add";
export type PaletteKind = "widget" | "action" | "disabled" | "catalog";
export type PaletteGroup = "recent" | "all" | "float" | "create" | "move";
export type Verb = "configure" | "info" | "move";

export interface PaletteItem {
  id: string;
  name: string;
  altNames?: string[];
  keywords?: string[];
  description?: string;
  tags?: string[];
  tabId?: string;
  space?: string;
  spaceLabel?: string;
  icon?: ComponentType<{ size?: number }>;
  kind?: PaletteKind;
  launchable?: boolean;
  onlyWhenTyping?: boolean;
  verb?: { words: readonly string[]; targets: string[] };
  float?: boolean;
  floatModuleId?: string;
  multi?: boolean;
  version?: string;
  run?: () => void;
  group?: PaletteGroup;
}

export const VERB_WORDS: Record<Verb, readonly string[]> = {
  configure: ["configurar", "configure", "config", "ajustes", "settings", "opciones", "options"],
  info: ["info", "informacion", "information", "acerca", "about"],
  move: ["mover", "move", "mudar"],
};

export function normalize(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
}

const words = (text: string) =>
  normalize(text)
    .split(/[^a-z0-9]+/)
    .filter(Boolean);

function verbScore(verb: NonNullable<PaletteItem["verb"]>, q: string): number | null {
  const parts = q.split(/\s+/).filter(Boolean);
  const at = parts.findIndex((part) => part.length >= 2 && verb.words.some((word) => word.startsWith(part)));
  if (at < 0) return null;
  const rest = parts.filter((_, i) => i !== at);
  if (rest.length === 0) return 2;
  const targetWords = verb.targets.flatMap(words);
  return rest.every((part) => targetWords.some((word) => word.startsWith(part))) ? 3 : null;
}

// `q` at the start of a word of the description; a short `q` must also end one.
function descriptionMatch(description: string, q: string): boolean {
  const text = normalize(description);
  const boundary = (c: string | undefined) => c === undefined || !/[a-z0-9]/.test(c);
  for (let at = text.indexOf(q); at >= 0; at = text.indexOf(q, at + 1)) {
    if (!boundary(text[at - 1])) continue;
    if (q.length >= 5 || boundary(text[at + q.length])) return true;
  }
  return false;
}

// The item's score for a normalised, trimmed query; null when it does not match.
export function scoreItem(item: PaletteItem, q: string): number | null {
  if (item.verb) return verbScore(item.verb, q);
  const name = normalize(item.name);
  const alts = (item.altNames ?? []).map(normalize);
  const keywords = (item.keywords ?? []).map(normalize);
  if (name.startsWith(q)) return 3;
  if (name.includes(q) || alts.some((alt) => alt.startsWith(q)) || keywords.some((keyword) => keyword.startsWith(q))) return 2;
  if (
    alts.some((alt) => alt.includes(q)) ||
    keywords.some((keyword) => words(keyword).some((word) => word.startsWith(q))) ||
    (item.tags ?? []).some((tag) => normalize(tag).includes(q)) ||
    (item.spaceLabel !== undefined && normalize(item.spaceLabel).includes(q))
  )
    return 1;
  if (item.description !== undefined && descriptionMatch(item.description, q)) return 0;
  return null;
}

// Matching items, best first; an empty query keeps them all in order.
export function rankItems(items: readonly PaletteItem[], query: string, collator: Intl.Collator): PaletteItem[] {
  const q = normalize(query).trim();
  if (q === "") return [...items];
  return items
    .map((item) => ({ item, score: scoreItem(item, q) }))
    .filter((entry): entry is { item: PaletteItem; score: number } => entry.score !== null)
    .sort(
      (a, b) =>
        b.score - a.score || Number(a.item.onlyWhenTyping === true) - Number(b.item.onlyWhenTyping === true) || collator.compare(a.item.name, b.item.name),
    )
    .map((entry) => entry.item);
}

const EXTRAS_PER_KIND = 3;
const RECENT_SHOWN = 5;

export interface ListInput {
  mode: PaletteMode;
  main: readonly PaletteItem[];
  extras: readonly PaletteItem[];
  query: string;
  recent: readonly string[];
  collator: Intl.Collator;
}

export function buildList({ mode, main, extras, query, recent, collator }: ListInput): PaletteItem[] {
  if (normalize(query).trim() !== "") {
    const scored = rankItems(extras, query, collator);
    return [
      ...rankItems(main, query, collator),
      ...scored.filter((item) => item.kind === "disabled").slice(0, EXTRAS_PER_KIND),
      ...scored.filter((item) => item.kind === "catalog").slice(0, EXTRAS_PER_KIND),
    ];
  }
  const shown = main.filter((item) => !item.onlyWhenTyping);
  if (mode === "add") {
    if (!shown.some((item) => item.float || item.multi)) return shown;
    const group = (item: PaletteItem): PaletteGroup => (item.float ? "float" : item.multi ? "create" : "move");
    return (["float", "create", "move"] as const).flatMap((name) => shown.filter((item) => group(item) === name).map((item) => ({ ...item, group: name })));
  }
  const recents = recent
    .map((id) => shown.find((item) => item.id === id))
    .filter((item): item is PaletteItem => item !== undefined)
    .filter((item, i, all) => all.indexOf(item) === i)
    .slice(0, RECENT_SHOWN);
  if (recents.length === 0) return shown;
  return [
    ...recents.map((item) => ({ ...item, group: "recent" as const })),
    ...shown.filter((item) => !recents.includes(item)).map((item) => ({ ...item, group: "all" as const })),
  ];
}

const HEADERS: Record<PaletteGroup | "disabled" | "catalog", string> = {
  recent: "command.groupRecent",
  all: "command.groupAll",
  float: "command.groupFloat",
  create: "command.groupCreate",
  move: "command.groupMove",
  disabled: "command.groupDisabled",
  catalog: "command.groupCatalog",
};

const groupOf = (item: PaletteItem | undefined) => (item?.kind === "disabled" || item?.kind === "catalog" ? item.kind : item?.group);

// The header key shown before the item at `index`, or null.
export function headerBefore(list: readonly PaletteItem[], index: number): string | null {
  const group = groupOf(list[index]);
  if (group === undefined || group === groupOf(list[index - 1])) return null;
  return HEADERS[group];
}

// What Enter or a click does with the item.
export function pickOrLaunch(item: PaletteItem, mode: PaletteMode, ctrl: boolean): "launch" | "pick" {
  const launchable = (item.kind ?? "widget") === "widget" && item.launchable === true;
  if (mode === "launch") return launchable ? "launch" : "pick";
  if (mode === "add") return "pick";
  return launchable && ctrl ? "launch" : "pick";
}

// The action shown on the selected row: a text key and whether "Ctrl+↵ " leads it.
export function rowAction(item: PaletteItem, mode: PaletteMode): { key: string; ctrl: boolean } | null {
  const kind = item.kind ?? "widget";
  if (mode === "add") {
    const which = item.float ? "float" : kind === "catalog" ? "view" : kind === "disabled" ? "enable" : item.multi ? "create" : "move";
    return { key: `command.add.${which}`, ctrl: false };
  }
  if (kind === "action") return { key: "command.run", ctrl: false };
  if (kind === "disabled") return { key: "command.enable", ctrl: false };
  if (kind === "catalog") return { key: "command.view", ctrl: false };
  if (item.launchable) return { key: "command.launch", ctrl: mode !== "launch" };
  return null;
}

// ---- items -----------------------------------------------------------------

type T = (key: string, values?: TextValues) => string;

export interface CatalogEntry {
  id: string;
  name: string;
  description?: string;
  tags?: string[];
  icon?: ComponentType<{ size?: number }>;
  version?: string;
}

export interface ItemContext {
  modules: readonly WidgetModule[];
  layout: Layout;
  t: T;
  displayName: (module: WidgetModule) => string;
  // The application menu's searchable entries (jump mode).
  actions: readonly PaletteItem[];
  runVerb: (verb: Verb, module: WidgetModule) => void;
  targetTab?: string;
  floatsPossible: boolean;
  catalog: readonly CatalogEntry[];
}

function spaceOfTab(layout: Layout, tab: string): string | undefined {
  return builtinTab(tab)?.space ?? userTabs(layout).find((user) => user.name === tab)?.space;
}

function widgetItem(module: WidgetModule, context: ItemContext, kind: PaletteKind = "widget"): PaletteItem {
  const { layout, t } = context;
  const tabId = tabOfWidget(layout, module);
  const space = spaceOfTab(layout, tabId);
  return {
    id: module.id,
    name: context.displayName(module),
    altNames: [module.name, module.id],
    keywords: module.keywords,
    tags: module.tags,
    tabId,
    space,
    spaceLabel: space === undefined ? "" : t(`spaces.${space}`),
    icon: module.icon,
    kind,
    launchable: module.detachable !== false,
  };
}

function verbItems(module: WidgetModule, context: ItemContext): PaletteItem[] {
  const verbs: Verb[] = [...(module.Config ? (["configure"] as const) : []), "info", "move"];
  const name = context.displayName(module);
  const alts = [module.name, module.id];
  return verbs.map((verb) => ({
    id: `verb:${verb}:${module.id}`,
    name: context.t(`command.verb.${verb}`, { widget: name }),
    altNames: alts.map((alt) => context.t(`command.verb.${verb}`, { widget: alt })),
    icon: module.icon,
    kind: "action",
    onlyWhenTyping: true,
    verb: { words: VERB_WORDS[verb], targets: [name, ...alts] },
    run: () => context.runVerb(verb, module),
  }));
}

// The items of a mode: the main list and the extras offered only while typing.
export function paletteItems(mode: PaletteMode, context: ItemContext): { main: PaletteItem[]; extras: PaletteItem[] } {
  const { modules, layout, t } = context;
  const enabled = modules.filter((m) => isEnabled(layout, m.id));
  const single = enabled.filter((m) => !m.multiInstance);
  const disabled = modules.filter((m) => !isEnabled(layout, m.id) && (mode === "add" || !m.multiInstance)).map((m) => widgetItem(m, context, "disabled"));
  if (mode === "launch") return { main: single.map((m) => widgetItem(m, context)).filter((item) => item.launchable), extras: [] };
  if (mode === "add") {
    const target = context.targetTab;
    const floats = context.floatsPossible
      ? enabled
          .filter((m) => m.float?.CreateForm)
          .map((m) => ({
            id: `float:${m.id}`,
            name: t(m.float!.nameKey),
            altNames: [context.displayName(m), m.name, m.id, "float"],
            icon: m.float!.icon,
            float: true,
            floatModuleId: m.id,
          }))
      : [];
    const others = enabled
      .filter((m) => m.multiInstance || tabOfWidget(layout, m) !== target)
      .map((m) => {
        const tab = tabOfWidget(layout, m);
        return {
          ...widgetItem(m, context),
          spaceLabel: m.multiInstance ? "" : isBuiltinTab(tab) ? t(`tabs.${tab}`) : tab,
          launchable: false,
          multi: m.multiInstance === true,
        };
      });
    return { main: [...floats, ...others], extras: disabled };
  }
  const available = new Set(modules.map((m) => m.id));
  const catalog: PaletteItem[] = context.catalog
    .filter((entry) => !available.has(entry.id))
    .map((entry) => ({
      id: entry.id,
      name: entry.name,
      altNames: [entry.id],
      description: entry.description,
      tags: entry.tags,
      icon: entry.icon,
      kind: "catalog",
      version: entry.version,
    }));
  return {
    main: [...single.map((m) => widgetItem(m, context)), ...context.actions, ...single.flatMap((m) => verbItems(m, context))],
    extras: [...disabled, ...catalog],
  };
}

// Catalog items for the palette: one request per language at a time, and
// the first non-empty answer is kept for the rest of the page.
export function catalogFetcher(fetch: (language: string) => Promise<CatalogEntry[]>) {
  let kept: CatalogEntry[] | null = null;
  const running = new Map<string, Promise<CatalogEntry[]>>();
  return (language: string): Promise<CatalogEntry[]> => {
    if (kept !== null) return Promise.resolve(kept);
    const pending = running.get(language);
    if (pending) return pending;
    const request = fetch(language)
      .then((entries) => {
        if (entries.length > 0) kept ??= entries;
        return kept ?? entries;
      })
      .finally(() => running.delete(language));
    running.set(language, request);
    return request;
  };
}
