import { useEffect, useState } from "react";
import { catalogClient } from "../catalog-client";
import { pickInstaller, type CatalogItem } from "../catalog-model";

// The catalog's companion application behind a tile: its texts and this
// system's installer.

export const THIS_OS = "linux";

export interface CatalogApp {
  name: string;
  description?: string;
  website?: string;
  installerUrl: string;
}

export function catalogAppOf(items: readonly CatalogItem[], catalogId: string, os: string = THIS_OS): CatalogApp | null {
  const item = items.find((candidate) => candidate.kind === "app" && candidate.id === catalogId);
  if (item === undefined || item.kind !== "app") return null;
  const installer = pickInstaller(item, os);
  if (installer === null) return null;
  return {
    name: item.name,
    ...(item.description !== undefined && { description: item.description }),
    ...(item.website !== undefined && { website: item.website }),
    installerUrl: installer.installerUrl,
  };
}

// "loading" while the catalog is read; null without a tile id, an entry or an installer.
export function useCatalogApp(catalogId: string | undefined, language: string): CatalogApp | null | "loading" {
  const [found, setFound] = useState<{ id: string; app: CatalogApp | null } | null>(null);
  useEffect(() => {
    if (catalogId === undefined) return;
    let live = true;
    catalogClient()
      .loadCatalogItems(language)
      .then(
        (items) => catalogAppOf(items, catalogId),
        () => null,
      )
      .then((app) => {
        if (live) setFound({ id: catalogId, app });
      });
    return () => {
      live = false;
    };
  }, [catalogId, language]);
  if (catalogId === undefined) return null;
  return found?.id === catalogId ? found.app : "loading";
}
