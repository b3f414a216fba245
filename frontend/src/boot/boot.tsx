import { StrictMode, useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { connectEvents, currentLabel, holdCalls, holdListenerRegistrations } from "../host";
import { PLATFORM, platformReady } from "../lib/platform";
import { describeError, installErrorHandlers, moduleLogger } from "../log";
import { installLoggingSwitch } from "./log-switch";
import { answerFlushRequests, installProfileAnnouncer } from "../profiles/window-services";
import { appConfigStore, configAccent } from "../records";
import { WindowErrorBoundary } from "../shell/CrashViews";
import { I18nProvider, preloadLanguage } from "../i18n";
import { registry } from "../widgets";
import { loadIcons } from "../widgets/icons";
import { defaultStorePath, seedStoresFrom, setUndoablePredicate } from "../store";
import { bootBundle, type BootBundle } from "../commands/shell";
import { APP_CONFIG_STORE } from "../records/app-config";
import { LAYOUT_STORE } from "../widgets/layout";
import { answerLoadedModules, askLoadedModules } from "./modules-channel";
import { preloadWindowView, WindowView } from "../views/WindowView";
import { classifyWindow, type WindowClass } from "../views/classify";
import { installContextMenuPolicy } from "./context-menu";
import { preloadFirstStart } from "../shell/first-start";
import { versionOnce } from "../shell/clipboard";
import { ensurePluginHost, installWidgetCallChannel } from "./plugin-host";
import { installWidgetCallsHere, registerShellActions, serveMainWindowCalls, startAgentBridgeHere } from "./widget-calls";
import { holdUntilFirstFrame } from "../lib/first-frame";
import { setMainWindow, setPrivateSession } from "../lib/session";
import {
  askAlarmScheduleHealth,
  migrateLayoutOnce,
  mirrorFloatChanges,
  ownAlarmSchedule,
  provideNotifications,
  recordNotificationDeliveries,
  scheduleInstanceTrashSweep,
} from "./main-services";

const log = moduleLogger("boot");

// A boot service that fails is logged; none of them keeps the view from rendering.
function step(name: string, run: () => void): void {
  try {
    run();
  } catch (error) {
    log.error(`${name}: ${describeError(error)}`);
  }
}

let firstFrameLogged = false;

// Chores the first frame does not need wait for it; a frame that never comes
// (a render that failed) lets them go after a while all the same.
const FIRST_FRAME_FALLBACK_MS = 3000;
let markFirstFrame: () => void = () => undefined;
const firstFrame = new Promise<void>((resolve) => {
  markFirstFrame = resolve;
  setTimeout(resolve, FIRST_FRAME_FALLBACK_MS);
});

function afterFirstFrame(name: string, run: () => void): void {
  void firstFrame.then(() => step(name, run));
}

// The performance mark of the first painted frame; `make bench` reads it.
export const FIRST_FRAME_MARK = "trovane:first-frame";

// Logs the start-up figures two animation frames after the first render,
// when the first frame has been painted.
function FirstFrameProbe(props: { label: string; evalMs: number; children: ReactNode }) {
  useEffect(() => {
    if (firstFrameLogged) return;
    firstFrameLogged = true;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        performance.mark(FIRST_FRAME_MARK);
        markFirstFrame();
        const firstFrameMs = Math.round(performance.now());
        log.info(`label=${props.label} eval=${Math.round(props.evalMs)}ms first_frame=${firstFrameMs}ms`);
      }),
    );
  }, [props.label, props.evalMs]);
  return props.children;
}

// The main window installs the shipped plugins that are missing or newer
// first; every window that shows widgets then loads the installed ones and
// follows the other windows' installs and removals.
let pluginSdk: Promise<void> = Promise.resolve();

function startPluginServices(main: boolean): void {
  void Promise.all([import("./plugins"), pluginSdk])
    .then(async ([host]) => {
      host.installPluginNotify();
      host.listenPluginEvents();
      host.watchPluginInits();
      if (main) await host.installBundledPlugins();
      await host.loadInstalledPlugins();
      if (main) void import("../catalog/auto-update").then((updates) => updates.autoUpdatePlugins(false));
    })
    .catch((error: unknown) => log.error(`plugins: ${describeError(error)}`))
    // Remembered floats of plugins wait for this; those of plugins now gone stop waiting.
    .finally(() => {
      if (main) void import("../shell/floats").then((floats) => floats.markPluginsRegistered());
    });
}

function startServices(windowClass: WindowClass): void {
  const root = document.documentElement;
  step("profile announcer", installProfileAnnouncer);
  if (!windowClass.light) step("plugins", () => startPluginServices(windowClass.main));
  if (!windowClass.main) step("profile flush answers", answerFlushRequests);
  // The history's store and the modules' announcement cost calls the first
  // frame does not need; their listeners wait for that frame anyway.
  if (windowClass.main) afterFirstFrame("notification history", recordNotificationDeliveries);
  if (windowClass.main) step("alarm schedule", ownAlarmSchedule);
  else if (!windowClass.light) step("alarm schedule", askAlarmScheduleHealth);
  step("notification schedule", provideNotifications);
  if (windowClass.main) step("floats", mirrorFloatChanges);
  step("events", connectEvents);
  step("widget calls", installWidgetCallsHere);
  if (windowClass.main) step("widget call answers", serveMainWindowCalls);
  if (windowClass.main) afterFirstFrame("shell actions", registerShellActions);
  if (windowClass.main) afterFirstFrame("agent bridge", startAgentBridgeHere);
  if (windowClass.main) afterFirstFrame("loaded modules", answerLoadedModules);
  else if (!windowClass.light) step("loaded modules", askLoadedModules);
  if (windowClass.main) afterFirstFrame("instance trash", scheduleInstanceTrashSweep);
  step("undo opt-outs", () => setUndoablePredicate((id) => registry.isUndoable(id)));
  step("accent", () => {
    const config = appConfigStore();
    root.dataset.accent = configAccent(config.get());
    config.subscribe((value) => {
      root.dataset.accent = configAccent(value);
    });
  });
  platformReady.then(() => {
    if (PLATFORM !== null) root.dataset.os = PLATFORM;
  });
}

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

export function boot(evalMs: number): void {
  const label = currentLabel();
  const windowClass = classifyWindow(label);
  setPrivateSession(windowClass.privateSession);
  setMainWindow(windowClass.main);
  // Before anything opens a store: those opened meanwhile wait for it.
  const bundle = readBootBundle(windowClass.main);
  // Listeners register with the host after the first frame, so their calls
  // do not hold it back (the stores' listener, which the first frame waits
  // for, is not held); then the chores of lib/first-frame go, from the start
  // of the boot on.
  step("listener hold", () => holdListenerRegistrations(firstFrame));
  holdUntilFirstFrame(firstFrame);
  step("logging switch", installLoggingSwitch);
  step("error handlers", () => installErrorHandlers());
  step("context menu", () => installContextMenuPolicy());
  // Tooltips show after a pointer has rested a while: their code comes after the first frame.
  afterFirstFrame("tooltips", () => {
    import("../shell/tooltips").then((unit) => unit.installTooltips()).catch((error: unknown) => log.error(`tooltips: ${describeError(error)}`));
  });
  // Widget calls answer from the start; the rest of the plugin SDK is code
  // of its own, in place before any plugin loads (light windows load none:
  // theirs comes after the first frame).
  step("plugin host", () => installWidgetCallChannel(ensurePluginHost()));
  const installSdk = () => {
    pluginSdk = import("./plugin-sdk").then(
      (unit) => void unit.installPluginSdk(),
      (error: unknown) => log.error(`plugin SDK: ${describeError(error)}`),
    );
  };
  if (windowClass.light) afterFirstFrame("plugin SDK", installSdk);
  else step("plugin SDK", installSdk);

  // The language's tables load beside the services, so the first render
  // finds them here.
  step("languages", () => void preloadLanguage());
  startServices(windowClass);

  const container = document.getElementById("root");
  if (container === null) {
    log.error("no #root element to render into");
    return;
  }
  if (!windowClass.main) {
    // Widget and settings windows draw the registry's icons; light windows do not.
    if (!windowClass.light) step("icons", () => void loadIcons().catch((error: unknown) => log.warn(`icons: ${describeError(error)}`)));
    // An alert's view comes with its window, so its card paints in the
    // first render rather than behind a lazy boundary.
    void preloadWindowView(windowClass.route).finally(() => render(container, label, windowClass, evalMs));
    return;
  }
  // The main window renders once the layout has left app.config and the
  // first-start gate's stores are read, whether that worked or not; all of
  // them load side by side.
  afterFirstFrame(
    "upkeep",
    () => void import("./upkeep").then((unit) => unit.runMainUpkeep()).catch((error: unknown) => log.warn(`upkeep: ${describeError(error)}`)),
  );
  // The status bar's version is asked for beside the stores.
  step("version", () => void versionOnce(bundle.then((answer) => answer?.version ?? null)));
  let gate: Promise<void> = Promise.resolve();
  step("first start", () => {
    gate = preloadFirstStart(bundle.then((answer) => answer?.forceOnboarding ?? null));
  });
  const layout = migrateLayoutOnce().catch((error: unknown) => log.error(`migración del layout: ${describeError(error)}`));
  const view = preloadWindowView(windowClass.route);
  void Promise.all([layout, gate, view]).finally(() => render(container, label, windowClass, evalMs));
}

function render(container: HTMLElement, label: string, windowClass: WindowClass, evalMs: number): void {
  // The main window renders from stores read beforehand; what its first
  // render asks of the host goes out after the frame is painted.
  if (windowClass.main) step("call hold", () => holdCalls(firstFrame));
  createRoot(container).render(
    <StrictMode>
      <WindowErrorBoundary>
        <I18nProvider>
          <FirstFrameProbe label={label} evalMs={evalMs}>
            <WindowView route={windowClass.route} />
          </FirstFrameProbe>
        </I18nProvider>
      </WindowErrorBoundary>
    </StrictMode>,
  );
}
