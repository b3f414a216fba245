import { loadedChain, type Locale } from "../languages";
import type { TextTable } from "../text-table";

// The frame's built-in texts, one chunk per language, loaded on demand: a
// window loads its language's chain as far as a lookup can reach (the
// language, then English before Spanish) and renders once all of it is here.
// Every language holds the same keys (a test fails the build otherwise).

const LOADERS: Record<Locale, () => Promise<TextTable>> = {
  es: () => import("./es").then((unit) => unit.es),
  en: () => import("./en").then((unit) => unit.en),
  pt: () => import("./pt").then((unit) => unit.pt),
  fr: () => import("./fr").then((unit) => unit.fr),
  de: () => import("./de").then((unit) => unit.de),
  ja: () => import("./ja").then((unit) => unit.ja),
};

// The tables loaded so far; lookups read it as it fills.
export const FRAME_TABLES: Partial<Record<Locale, TextTable>> = {};

const pending = new Map<Locale, Promise<void>>();

function loadOne(code: Locale, loaders: Record<Locale, () => Promise<TextTable>>): Promise<void> {
  if (FRAME_TABLES[code] !== undefined) return Promise.resolve();
  let loading = pending.get(code);
  if (loading === undefined) {
    loading = loaders[code]().then(
      (table) => {
        FRAME_TABLES[code] = table;
        pending.delete(code);
      },
      (error: unknown) => {
        // A later call tries again.
        pending.delete(code);
        throw error;
      },
    );
    pending.set(code, loading);
  }
  return loading;
}

export function frameTablesLoaded(locale: Locale): boolean {
  return loadedChain(locale).every((code) => FRAME_TABLES[code] !== undefined);
}

// Loads that chain, the language itself first, its fallback beside it.
export function loadFrameTables(locale: Locale, loaders = LOADERS): Promise<void> {
  return Promise.all(loadedChain(locale).map((code) => loadOne(code, loaders))).then(() => undefined);
}

// Tests start from a window that has loaded nothing yet.
export function forgetFrameTables(): void {
  for (const code of Object.keys(FRAME_TABLES) as Locale[]) delete FRAME_TABLES[code];
  pending.clear();
}
