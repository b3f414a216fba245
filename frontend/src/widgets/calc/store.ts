import { createStore } from "../../store";

// The book as stored; everyone reads it through `migrate`. The defaults are
// CALC_DEFAULTS, spelled out here so the store needs no engine code.
export const calcStore = createStore<Record<string, unknown>>("calc.data", {
  version: 2,
  sheets: [{ id: "s1", name: "Hoja 1", cells: {} }],
  activeId: "s1",
});

// The page's language, as the language provider set it on the document.
export function pageLanguage(): string {
  return typeof document === "undefined" ? "" : document.documentElement.lang;
}
