import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_LIBRARY, DEFAULT_VIEW, normalizeLibrary, type LibraryData, type LibraryView } from "./model";

let data: StoreHandle<LibraryData> | null = null;
let view: StoreHandle<LibraryView> | null = null;

export function libraryStore(): StoreHandle<LibraryData> {
  data ??= createStore<LibraryData>("library.data", DEFAULT_LIBRARY);
  return data;
}

export function libraryViewStore(): StoreHandle<LibraryView> {
  view ??= createStore<LibraryView>("library.view", DEFAULT_VIEW);
  return view;
}

// Every change starts from the normalised value.
export function mutateLibrary(change: (current: LibraryData) => LibraryData): Promise<void> {
  return libraryStore().mutate((current) => change(normalizeLibrary(current)));
}
