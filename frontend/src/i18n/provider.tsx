import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { setLocale as sendLocale } from "../commands/system";
import { IS_MACOS } from "../lib/platform";
import { describeError, moduleLogger } from "../log";
import { appConfigStore } from "../records";
import { chooseLanguage, type Locale } from "./languages";
import { frameTablesLoaded, loadFrameTables } from "./tables";
import { createTranslator, loadRuntimeTables, onRuntimeTablesChange, runtimeTablesLoaded, type Translator } from "./translator";

const log = moduleLogger("i18n");

export interface I18nValue extends Translator {
  setLocale(code: Locale | "auto"): void;
}

const I18nContext = createContext<I18nValue | null>(null);

function languageTag(): string {
  return typeof navigator === "undefined" ? "" : navigator.language;
}

// For code outside the views (background services, notifications).
export function currentTranslator(): Translator {
  return createTranslator(chooseLanguage(appConfigStore().get().language, languageTag()), IS_MACOS);
}

let runtimeVersion = 0;
const subscribeRuntime = (notify: () => void) =>
  onRuntimeTablesChange(() => {
    runtimeVersion += 1;
    notify();
  });
const runtimeSnapshot = () => runtimeVersion;

// "auto" is stored as it is: the settings tell it apart from a language
// never chosen.
function storeLocale(code: Locale | "auto"): void {
  void appConfigStore().mutate((config) => ({ ...config, language: code }));
}

// The frame's tables of a language and the namespaces that load on their own.
const textsLoaded = (locale: Locale) => frameTablesLoaded(locale) && runtimeTablesLoaded(locale);
const loadTexts = (locale: Locale) => Promise.all([loadFrameTables(locale), loadRuntimeTables(locale)]);

// The language whose tables are all loaded, following `wanted` (null while
// the saved choice is not read yet). A change keeps the previous language
// until the new one's tables are here, so no view ever shows a raw key.
function useLoadedLanguage(wanted: Locale | null): Locale | null {
  const ready = wanted !== null && textsLoaded(wanted);
  const [shown, setShown] = useState<Locale | null>(ready ? wanted : null);
  if (ready && shown !== wanted) setShown(wanted);
  useEffect(() => {
    if (wanted === null) return;
    let current = true;
    // Also when the tables arrived between the render and this effect: the
    // render saw them missing, and no later change would render again.
    loadTexts(wanted)
      .catch((error: unknown) => log.error(`no pude cargar los textos de ${wanted}: ${describeError(error)}`))
      .finally(() => {
        if (current) setShown(wanted);
      });
    return () => {
      current = false;
    };
  }, [wanted]);
  return ready ? wanted : shown;
}

// Starts loading the tables of the language this window will show, so the
// provider finds them loaded or in flight. The saved choice is a store read
// away; the web view's language, what "auto" and a fresh start show, starts
// loading at once, and the saved one's tables as soon as it is read.
// The language the system asks for, before the saved choice is read (most
// windows show that one).
export const guessedLanguage = (): Locale => chooseLanguage(undefined, languageTag());

// Its tables, with the namespaces registered so far.
export const preloadGuessedLanguage = (): Promise<unknown> => loadTexts(guessedLanguage());

// What it answers waits for the saved choice's tables only: those of the
// system's language, fetched meanwhile, are not shown when the two differ.
export function preloadLanguage(): Promise<void> {
  void preloadGuessedLanguage().catch(() => undefined);
  return appConfigStore()
    .load()
    .then((config) => loadTexts(chooseLanguage(config.language, languageTag())))
    .then(() => undefined)
    .catch((error: unknown) => log.warn(`no pude adelantar los textos: ${describeError(error)}`));
}

// Whether app.config has a value yet. Read as a snapshot of its own: a store
// that falls back to its defaults keeps the same value object, so the value
// alone would not re-render the provider.
const subscribeConfig = (notify: () => void) => appConfigStore().subscribe(() => notify());
const configReady = () => appConfigStore().ready();

export function I18nProvider({ children }: { children: ReactNode }) {
  const config = appConfigStore().use();
  const ready = useSyncExternalStore(subscribeConfig, configReady);
  const wanted = ready ? chooseLanguage(config.language, languageTag()) : null;
  const code = useLoadedLanguage(wanted);
  // Widgets register their namespaces after the first render; a new
  // translator makes the views read them.
  const version = useSyncExternalStore(subscribeRuntime, runtimeSnapshot);
  const value = useMemo<I18nValue | null>(() => {
    void version;
    return code === null ? null : { ...createTranslator(code, IS_MACOS), setLocale: storeLocale };
  }, [code, version]);

  // The root's language before the effects that measure the page: even set
  // to the same value, it makes the browser work out every element's style
  // again.
  useLayoutEffect(() => {
    if (code !== null && document.documentElement.lang !== code) document.documentElement.lang = code;
  }, [code]);
  useEffect(() => {
    if (code !== null) sendLocale(code);
  }, [code]);

  if (value === null) return null;
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (value === null) throw new Error("useI18n must be used within <I18nProvider>");
  return value;
}

// The translator when one is provided, else null (the crash boundary falls
// back to its Spanish texts).
export function useOptionalI18n(): I18nValue | null {
  return useContext(I18nContext);
}
