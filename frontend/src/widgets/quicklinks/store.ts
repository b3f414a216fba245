import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_DATA, DEFAULT_VIEW, normalizeLinks, type LinksData, type LinksView } from "./model";

export const DATA_STORE = "quicklinks.data";

let data: StoreHandle<LinksData> | null = null;
let view: StoreHandle<LinksView> | null = null;

export function linksStore(): StoreHandle<LinksData> {
  data ??= createStore<LinksData>(DATA_STORE, DEFAULT_DATA);
  return data;
}

export function linksViewStore(): StoreHandle<LinksView> {
  view ??= createStore<LinksView>("quicklinks", DEFAULT_VIEW, { kind: "view" });
  return view;
}

// Every change starts from the normalised list.
export function mutateLinks(change: (links: LinksData["links"]) => LinksData["links"]): Promise<void> {
  return linksStore().mutate((current) => ({ ...current, version: 2, links: change(normalizeLinks(current.links)) }));
}
