export { chooseLanguage, fallbackChain, isLocale, LANGUAGES, LOCALES, type Locale } from "./languages";
export {
  createTranslator,
  defaultPlaceholders,
  fillPlaceholders,
  keyPaths,
  moduleName,
  loadRuntimeTables,
  register,
  registerLazy,
  runtimeTablesLoaded,
  textOfLanguageMap,
  windowTitle,
  type TextTable,
  type TextValues,
  type Translator,
} from "./translator";
export { currentTranslator, I18nProvider, preloadLanguage, useI18n, useOptionalI18n, type I18nValue } from "./provider";
export { FRAME_TABLES, frameTablesLoaded, loadFrameTables } from "./tables";
