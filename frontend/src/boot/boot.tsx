import { StrictMode, useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { connectEvents, holdCalls, holdListenerRegistrations } from "../host";
import { PLATFORM, platformReady } from "../lib/platform";
import { describeError, installErrorHandlers, moduleLogger } from "../log";
import { installLoggingSwitch } from "./log-switch";
import { answerFlushRequests, installProfileAnnouncer } from "../profiles/window-services";
import { appConfigStore, configAccent } from "../records";
import { WindowErrorBoundary } from "../shell/CrashViews";
import { I18nProvider, preloadLanguage } from "../i18n";
import { loadIcons } from "../widgets/icons";
import { setUndoablePredicate } from "../store";
import { preloadWindowView, WindowView } from "../views/WindowView";
import type { WindowClass } from "../views/classify";
import { startBoot } from "./start";
import { installWidgetCallsHere, registerShellActions, serveMainWindowCalls, startAgentBridgeHere } from "./widget-calls";
import { installContextMenuPolicy } from "./context-menu";
import { preloadFirstStart } from "../shell/first-start";
import { versionOnce } from "../shell/clipboard";
import { ensurePluginHost, installWidgetCallChannel } from "./plugin-host";
import { holdUntilFirstFrame } from "../lib/first-frame";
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

// The widget registry and the modules' announcement are chunks of their own:
// the views that draw widgets import the registry too, and light windows draw
// none. The cross-widget calls are installed with the registry.
const widgetsCode = () => import("../widgets");
const modulesChannelCode = () => import("./modules-channel");

function loadThen<U>(name: string, load: () => Promise<U>, run: (unit: U) => void): void {
  load()
    .then((unit) => step(name, () => run(unit)))
    .catch((error: unknown) => log.error(`${name}: ${describeError(error)}`));
}

// The stores' undo leaves out the widgets that opt out of it; the windows
// that draw widgets have the registry before their first render, and the
// texts of its widgets' namespaces with it.
function loadWidgetRegistry(): Promise<void> {
  return widgetsCode().then(
    ({ registry }) => {
      setUndoablePredicate((id) => registry.isUndoable(id));
      return preloadLanguage();
    },
    (error: unknown) => log.error(`widgets: ${describeError(error)}`),
  );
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
// The main window loads none before its first frame: their code and the
// SDK's come after it.
let pluginSdk: Promise<void> = Promise.resolve();

function startPluginServices(main: boolean): void {
  void (main ? firstFrame : Promise.resolve())
    .then(() => Promise.all([import("./plugins"), pluginSdk]))
    .then(async ([host]) => {
      host.installPluginNotify();
      host.listenPluginEvents();
      host.watchPluginInits();
      if (main) await host.installBundledPlugins();
      await host.loadInstalledPlugins();
      if (main) void import("../shell/catalog/auto-update").then((updates) => updates.autoUpdatePlugins(false));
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
  if (windowClass.plugins) step("plugins", () => startPluginServices(windowClass.main));
  if (!windowClass.main) step("profile flush answers", answerFlushRequests);
  // The history's store and the modules' announcement cost calls the first
  // frame does not need; their listeners wait for that frame anyway.
  if (windowClass.main) afterFirstFrame("notification history", recordNotificationDeliveries);
  if (windowClass.main) step("alarm schedule", ownAlarmSchedule);
  else if (!windowClass.light) step("alarm schedule", askAlarmScheduleHealth);
  step("notification schedule", provideNotifications);
  // Remembered floats reopen once the panel is painted.
  if (windowClass.main) afterFirstFrame("floats", mirrorFloatChanges);
  step("events", connectEvents);
  // Their listeners wait for the first frame in any case.
  const installCalls = () => loadThen("widget calls", widgetsCode, ({ registry }) => installWidgetCallsHere(registry));
  if (windowClass.light) afterFirstFrame("widget calls", installCalls);
  else step("widget calls", installCalls);
  if (windowClass.main) afterFirstFrame("widget call answers", serveMainWindowCalls);
  if (windowClass.main) afterFirstFrame("shell actions", registerShellActions);
  if (windowClass.main) afterFirstFrame("agent bridge", startAgentBridgeHere);
  if (windowClass.main) afterFirstFrame("loaded modules", () => loadThen("loaded modules", modulesChannelCode, (unit) => unit.answerLoadedModules()));
  else if (!windowClass.light) loadThen("loaded modules", modulesChannelCode, (unit) => unit.askLoadedModules());
  if (windowClass.main) afterFirstFrame("instance trash", scheduleInstanceTrashSweep);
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

export function boot(evalMs: number): void {
  const { label, windowClass, bundle } = startBoot();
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
  // of its own, in place before any plugin loads (light windows load none,
  // and the main window loads its plugins after its first frame: theirs
  // comes after that frame).
  step("plugin host", () => installWidgetCallChannel(ensurePluginHost()));
  const installSdk = () => {
    pluginSdk = import("./plugin-sdk").then(
      (unit) => void unit.installPluginSdk(),
      (error: unknown) => log.error(`plugin SDK: ${describeError(error)}`),
    );
  };
  if (windowClass.light || windowClass.main) afterFirstFrame("plugin SDK", installSdk);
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
    const widgets = windowClass.light ? Promise.resolve() : loadWidgetRegistry();
    if (windowClass.light) afterFirstFrame("widgets", () => void loadWidgetRegistry());
    void Promise.all([preloadWindowView(windowClass.route), widgets]).finally(() => render(container, label, windowClass, evalMs));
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
  void Promise.all([layout, gate, view, loadWidgetRegistry()]).finally(() => render(container, label, windowClass, evalMs));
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
