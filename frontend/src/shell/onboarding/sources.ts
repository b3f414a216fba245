import { catalogClient } from "../../catalog/client";
import type { CatalogItem } from "../../catalog/model";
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

export async function catalogWidgets(language: string): Promise<CatalogWidget[]> {
  return recommendableWidgets(await catalogClient().loadCatalogItems(language));
}

export async function installedPlugins(): Promise<string[]> {
  return (await pluginsList()).map((row) => row.id);
}
