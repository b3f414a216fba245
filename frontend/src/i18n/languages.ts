// The six interface languages, how one is chosen and the order in which a
// missing text is looked for.

export const LANGUAGES = [
  { code: "es", name: "Español" },
  { code: "en", name: "English" },
  { code: "pt", name: "Português (Brasil)" },
  { code: "fr", name: "Français" },
  { code: "de", name: "Deutsch" },
  { code: "ja", name: "日本語" },
] as const;

export type Locale = (typeof LANGUAGES)[number]["code"];

export const LOCALES: readonly Locale[] = LANGUAGES.map((language) => language.code);

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && (LOCALES as readonly string[]).includes(value);
}

// The saved choice wins; else the web view's language tag; else English.
export function chooseLanguage(saved: unknown, languageTag: string | null | undefined): Locale {
  if (isLocale(saved)) return saved;
  const primary = (languageTag ?? "").toLowerCase().split(/[-_]/)[0];
  return isLocale(primary) ? primary : "en";
}

export function fallbackChain(locale: Locale): Locale[] {
  if (locale === "es") return ["es"];
  if (locale === "en") return ["en", "es"];
  return [locale, "en", "es"];
}

// The part of the chain a window loads to show every text of the language:
// Spanish and English hold every key of the frame and of each built widget
// (the other languages the frame's and those of the widgets they translate),
// so a lookup never goes past the first of them.
export function loadedChain(locale: Locale): Locale[] {
  const chain = fallbackChain(locale);
  return chain.slice(0, chain.findIndex((code) => code === "en" || code === "es") + 1);
}
