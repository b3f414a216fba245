import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { setLocale as sendLocale } from "../commands/system";
import { IS_MACOS } from "../lib/platform";
import { appConfigStore } from "../records";
import { chooseLanguage, type Locale } from "./languages";
import { createTranslator, onRuntimeTablesChange, type Translator } from "./translator";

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

export function I18nProvider({ children }: { children: ReactNode }) {
  const config = appConfigStore().use();
  const code = chooseLanguage(config.language, languageTag());
  // Widgets register their namespaces after the first render; a new
  // translator makes the views read them.
  const version = useSyncExternalStore(subscribeRuntime, runtimeSnapshot);
  const value = useMemo<I18nValue>(() => {
    void version;
    return { ...createTranslator(code, IS_MACOS), setLocale: storeLocale };
  }, [code, version]);

  useEffect(() => {
    document.documentElement.lang = code;
    sendLocale(code);
  }, [code]);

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
