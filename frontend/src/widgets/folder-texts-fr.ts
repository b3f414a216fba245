import type { TextTable } from "../i18n";

// Every widget folder's texts of one language, in one chunk: the window
// loads the chunk of the language it shows (and of its fallbacks).
export const units = import.meta.glob<TextTable | undefined>("./*/texts.ts", { eager: true, import: "fr", query: "?lang=fr" });
