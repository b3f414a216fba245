import { emit, listen } from "../host";
import { loaded } from "../widgets";
import { isMainWindow } from "../lib/session";

// Which widget modules the main window has loaded, shared with the others.

export const LOADED_MODULES = "trovane:loaded-modules";
export const LOADED_MODULES_ASK = "trovane:loaded-modules:ask";
export const RELOAD_MAIN = "trovane:reload-main";

export function answerLoadedModules(): void {
  const send = () => void emit(LOADED_MODULES, loaded.list()).catch(() => undefined);
  void listen(LOADED_MODULES_ASK, send);
  loaded.subscribe(send);
  send();
  void listen(RELOAD_MAIN, () => window.location.reload());
}

// The set the main window reported; this window's own until it answered.
export interface MainLoaded {
  ids: string[];
  fromMain: boolean;
}

let mainLoaded: MainLoaded = { ids: loaded.list(), fromMain: false };

export function askLoadedModules(): void {
  void listen<string[]>(LOADED_MODULES, (event) => {
    if (Array.isArray(event.payload)) mainLoaded = { ids: event.payload, fromMain: true };
  }).then(() => emit(LOADED_MODULES_ASK));
  loaded.subscribe(() => {
    if (!mainLoaded.fromMain) mainLoaded = { ids: loaded.list(), fromMain: false };
  });
}

export function mainLoadedModules(): MainLoaded {
  return mainLoaded;
}

export function reloadMain(): void {
  if (isMainWindow()) window.location.reload();
  else void emit(RELOAD_MAIN).catch(() => undefined);
}
