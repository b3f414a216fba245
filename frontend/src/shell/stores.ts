import { createStore, type StoreHandle } from "../store";
import { LAYOUT_DEFAULTS, LAYOUT_STORE, type Layout } from "../widgets/layout";

// The per-profile layout record; one handle per window.
let layout: StoreHandle<Layout> | null = null;

export function layoutStore(): StoreHandle<Layout> {
  layout ??= createStore<Layout>(LAYOUT_STORE, LAYOUT_DEFAULTS, { scope: "profile" });
  return layout;
}
