import type { Locale, TextTable } from "../i18n";

type Units = Record<string, TextTable | undefined>;

// One chunk per language holds every widget folder's texts of that language.
const CHUNKS: Record<Locale, () => Promise<Units>> = {
  es: () => import("./folder-texts-es").then((chunk) => chunk.units),
  en: () => import("./folder-texts-en").then((chunk) => chunk.units),
  pt: () => import("./folder-texts-pt").then((chunk) => chunk.units),
  fr: () => import("./folder-texts-fr").then((chunk) => chunk.units),
  de: () => import("./folder-texts-de").then((chunk) => chunk.units),
  ja: () => import("./folder-texts-ja").then((chunk) => chunk.units),
};

// Each language's chunk is asked for once, whichever folders wait for it (a
// failed load is tried again by the next ask).
const asked = new Map<Locale, Promise<Units>>();

function chunk(code: Locale): Promise<Units> {
  let loading = asked.get(code);
  if (loading === undefined) {
    loading = CHUNKS[code]();
    asked.set(code, loading);
    loading.catch(() => asked.delete(code));
  }
  return loading;
}

// Fetches a language's chunk ahead of the registry, which asks for it.
export function preloadFolderTexts(code: Locale): Promise<unknown> {
  return chunk(code);
}

// The folder's texts of one language (the part `part` of them when given);
// undefined for a language the folder does not translate.
export async function folderTexts(code: Locale, folder: string, part?: string): Promise<TextTable | undefined> {
  const units = await chunk(code);
  const path = `./${folder}/texts.ts`;
  if (!(path in units)) throw new Error(`no texts in widgets/${folder}/texts.ts`);
  const table = units[path];
  if (table === undefined || part === undefined) return table;
  const found = table[part];
  if (typeof found !== "object") throw new Error(`no texts "${part}" in widgets/${folder}/texts.ts`);
  return found;
}
