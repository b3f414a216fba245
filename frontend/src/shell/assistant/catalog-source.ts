import type { CatalogItem, Sourced, WidgetItem } from "../../widgets/catalog-model";
import type { CatalogWidget } from "./actions";

// The assistant's view of the catalogs: the merged list's widgets (official
// first, then the user's catalogs, each id once) as the shell actions read them.

export interface CatalogSourceDeps {
  language: () => string;
  urls: () => readonly string[];
  official: (language: string) => Promise<CatalogItem[]>;
  extras: (urls: readonly string[], language: string) => Promise<{ url: string; items: CatalogItem[] }[]>;
  merge: (official: readonly CatalogItem[], extras: readonly { url: string; items: readonly CatalogItem[] }[]) => Sourced[];
}

export function shellCatalogWidget(item: WidgetItem, source?: string): CatalogWidget {
  return {
    id: item.id,
    name: item.name,
    ...(item.description !== undefined && { description: item.description }),
    tags: item.tags,
    version: item.version,
    otherNames: item.namesOther,
    otherDescriptions: item.descriptionsOther,
    url: item.url,
    sha256: item.sha256,
    signature: item.sig,
    ...(source !== undefined && { source }),
  };
}

// Reads the catalogs and remembers each listed widget's full entry, which an install needs.
export function createCatalogSource(deps: CatalogSourceDeps) {
  let entries = new Map<string, WidgetItem>();
  const catalog = async (): Promise<CatalogWidget[]> => {
    const language = deps.language();
    const [official, extras] = await Promise.all([deps.official(language), deps.extras(deps.urls(), language)]);
    const widgets = deps.merge(official, extras).filter((row): row is { item: WidgetItem; sourceUrl?: string } => row.item.kind === "widget");
    entries = new Map(widgets.map((row) => [row.item.id, row.item]));
    return widgets.map((row) => shellCatalogWidget(row.item, row.sourceUrl));
  };
  const entry = async (id: string): Promise<WidgetItem> => {
    if (!entries.has(id)) await catalog();
    const found = entries.get(id);
    if (found === undefined) throw new Error(`No catalog widget with id: ${id}. See shell_catalog_list.`);
    return found;
  };
  return { catalog, entry };
}
