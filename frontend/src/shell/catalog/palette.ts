import { catalogFetcher, type CatalogEntry } from "../palette/model";
import { catalogClient } from "../../widgets/catalog-client";

// The catalog's widgets as the command palette lists them.
export const paletteCatalog = catalogFetcher(async (language: string): Promise<CatalogEntry[]> => {
  const items = await catalogClient().loadCatalogItems(language);
  return items.flatMap((item) =>
    item.kind === "widget"
      ? [{ id: item.id, name: item.name, tags: item.tags, version: item.version, ...(item.description !== undefined && { description: item.description }) }]
      : [],
  );
});
