import { bootBundle, type BootBundle } from "../commands/shell";
import { currentLabel } from "../host/location";
import { grantSchemeAccess } from "../host/schemes";
import { loadedChain } from "../i18n/languages";
import { guessedLanguage, preloadGuessedLanguage } from "../i18n/provider";
import { setMainWindow, setPrivateSession } from "../lib/session";
import { describeError, moduleLogger } from "../log";
import { APP_CONFIG_STORE } from "../records/app-config";
import { defaultStorePath, seedStoresFrom } from "../store";
import { classifyWindow, type WindowClass } from "../views/classify";
import { preloadWindowView } from "../views/WindowView";
import { preloadFolderTexts } from "../widgets/folder-texts";
import { LAYOUT_STORE } from "../widgets/layout";

// The boot's reads, started by the page's early code before the rest of the
// entry runs: the boot bundle first, then the language's tables and the
// window's view (with an alert's live alerts), which its first render waits for.

const log = moduleLogger("boot");

// The stores a window's first frame draws from (the main window's, every
// other's); the boot reads them in one call with the version and the forced
// set-up.
const MAIN_BOOT_STORES = [APP_CONFIG_STORE, "device", "legal", "firstrun", LAYOUT_STORE];
const WINDOW_BOOT_STORES = [APP_CONFIG_STORE, "device"];

function readBootBundle(main: boolean): Promise<BootBundle | null> {
  const stores = main ? MAIN_BOOT_STORES : WINDOW_BOOT_STORES;
  const bundle = bootBundle(stores.map(defaultStorePath)).catch((error: unknown) => {
    // Each read goes on its own then.
    log.warn(`boot bundle: ${describeError(error)}`);
    return null;
  });
  seedStoresFrom(bundle.then((answer) => answer?.stores ?? null));
  return bundle;
}

export interface BootStart {
  label: string;
  windowClass: WindowClass;
  bundle: Promise<BootBundle | null>;
}

let started: BootStart | null = null;

// Once per page; later calls get the first one's reads.
export function startBoot(): BootStart {
  if (started !== null) return started;
  const label = currentLabel();
  const windowClass = classifyWindow(label);
  setPrivateSession(windowClass.privateSession);
  setMainWindow(windowClass.main);
  // Media and plugin files are asked for by elements that send no header.
  grantSchemeAccess();
  // Before anything opens a store: those opened meanwhile wait for it.
  const bundle = readBootBundle(windowClass.main);
  started = { label, windowClass, bundle };
  void preloadGuessedLanguage().catch(() => undefined);
  // The widgets' texts come with the registry, which windows that draw
  // widgets wait for: their chunk is fetched beside it.
  if (!windowClass.light) {
    void import("../widgets").catch(() => undefined);
    for (const code of loadedChain(guessedLanguage())) void preloadFolderTexts(code).catch(() => undefined);
  }
  void preloadWindowView(windowClass.route);
  return started;
}
