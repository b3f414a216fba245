import { catalogClient } from "../../widgets/catalog-client";
import { installFromCatalog } from "../catalog/install";
import type { CatalogItem, WidgetItem } from "../../widgets/catalog-model";
import { pluginsList } from "../../commands/plugins";
import type { CatalogWidget } from "./model";

// What the recommendations read: the catalog's widgets in the interface
// language, and the ids of the installed plugins.

export function recommendableWidgets(items: readonly CatalogItem[]): CatalogWidget[] {
  return items.flatMap((item) =>
    item.kind === "widget"
      ? [
          {
            id: item.id,
            name: item.name,
            ...(item.description !== undefined && { description: item.description }),
            tags: item.tags,
            ...(item.platforms !== undefined && { platforms: item.platforms }),
          },
        ]
      : [],
  );
}

// The recommendable widgets with the catalog entries they install from.
export interface RecoCatalog {
  items: CatalogWidget[];
  entries: ReadonlyMap<string, WidgetItem>;
}

export async function catalogWidgets(language: string): Promise<RecoCatalog> {
  const items = await catalogClient().loadCatalogItems(language);
  const entries = new Map(items.flatMap((item) => (item.kind === "widget" ? [[item.id, item] as const] : [])));
  return { items: recommendableWidgets(items), entries };
}

export async function installRecommended(entry: WidgetItem): Promise<void> {
  await installFromCatalog(entry, await catalogClient().appVersion());
}

export async function installedPlugins(): Promise<string[]> {
  return (await pluginsList()).map((row) => row.id);
}
