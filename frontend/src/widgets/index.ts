import { register, registerLazy } from "../i18n";
import { CURRENT_PLATFORM } from "../lib/platform";
import { builtinLazyTexts, builtinModules, builtinTexts } from "./builtins";
import { widgetFolders } from "./folder";
import { LoadedSet, ModuleRegistry } from "./registry";
import type { WidgetModule } from "./types";

// This window's registry of widgets and its set of loaded widget code.

export const loaded = new LoadedSet();
export const markLoaded = (id: string): void => loaded.mark(id);
const folders = widgetFolders();
export const registry = new ModuleRegistry(builtinModules(markLoaded, folders), CURRENT_PLATFORM);

for (const [namespace, texts] of builtinTexts(folders)) register(namespace, texts);
for (const [namespace, load] of builtinLazyTexts(folders)) registerLazy(namespace, load);

export const registerModule = (module: WidgetModule): void => registry.register(module);
export const unregisterModule = (id: string): boolean => registry.unregister(id);
export const getAvailableModules = (): WidgetModule[] => registry.getAvailable();

export * from "./registry";
export * from "./types";
export type { WidgetFolder } from "./folder";
