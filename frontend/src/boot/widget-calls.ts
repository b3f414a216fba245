import { emit, listen } from "../host";
import { currentTranslator } from "../i18n";
import { afterFirstFrame } from "../lib/first-frame";
import { isPrivateSession } from "../lib/session";
import { windowLabel } from "../lib/window-label";
import { describeError, moduleLogger } from "../log";
import { layoutStore } from "../shell/stores";
import type { ModuleRegistry } from "../widgets";
import { installWidgetCalls, translatedMissingArguments } from "../widgets/agent/install";

// The cross-widget calls of this window; the popover also answers the other
// windows' calls and offers the shell's own actions to the assistant. This
// is code of the entry (what it loads comes on demand): the boot installs
// the calls once the window's registry is here.

const log = moduleLogger("call-widget");

export function installWidgetCallsHere(registry: ModuleRegistry): void {
  installWidgetCalls({
    modules: () => registry.getAvailable(),
    disabledModules: () => {
      const disabled = layoutStore().get().disabledModules;
      return Array.isArray(disabled) ? disabled : [];
    },
    label: windowLabel,
    privateSession: isPrivateSession,
    listen: async <T>(event: string, handler: (payload: T) => void) => {
      const stop = await listen<T>(event, (record) => handler(record.payload));
      return () => void stop().catch(() => undefined);
    },
    emit: (event, payload) => emit(event, payload),
    startTimer: (run, ms) => {
      const id = setTimeout(run, ms);
      return () => clearTimeout(id);
    },
    warn: (message) => log.warn(message),
    missingArgumentsText: (id, action, missing) => translatedMissingArguments(currentTranslator().t, id, action, missing),
    loadPluginActions: () =>
      import("./plugins")
        .then((host) => host.loadPluginsWithAgentActions())
        .catch((error: unknown) => {
          log.warn(`no se pudieron cargar los plugins con acciones: ${describeError(error)}`);
          return [];
        }),
  });
}

// The calls' code arrives after the first frame (the listener would wait for
// that frame in any case).
export function serveMainWindowCalls(): void {
  afterFirstFrame(() => {
    import("../widgets/agent").then((unit) => unit.serveWidgetCalls()).catch((error: unknown) => log.error(`llamadas entre widgets: ${describeError(error)}`));
  });
}

// The shell's actions are a chunk of their own, registered once it arrives.
export function registerShellActions(): void {
  Promise.all([import("../shell/assistant/live"), import("./plugins")])
    .then(([unit, plugins]) => unit.registerShellAgent({ reload: (id) => plugins.reloadPlugin(id) }))
    .catch((error: unknown) => log.error(`acciones del shell: ${describeError(error)}`));
}

// The local agent server's bridge runs in the popover for the page's life.
export function startAgentBridgeHere(): void {
  import("../shell/assistant/bridge-live")
    .then((unit) => unit.startAgentBridgeHere())
    .catch((error: unknown) => log.error(`puente del agente: ${describeError(error)}`));
}
