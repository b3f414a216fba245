import { isDevBuild } from "../../commands/shell";
import { isPermissionGranted, sendNotification } from "../../host/notifications";
import { appConfigStore, deviceStore } from "../../records";
import { configMutedModules, configNotifications } from "../../records/app-config";
import { registry } from "../../widgets";
import { agentRegistry } from "../../widgets/agent";
import { layoutStore } from "../stores";
import { SHELL_WIDGET_ID, SHELL_WIDGET_NAME, shellActions, type ShellActionDeps } from "./actions";

const unavailable = (what: string) => () => Promise.reject(new Error(`${what} is not available in this version of Trovane yet.`));

// The shell actions' dependencies in the main window.
export function liveShellActionDeps(): ShellActionDeps {
  return {
    modules: () => registry.getAvailable(),
    layout: () => layoutStore().get(),
    mutateLayout: (change) => layoutStore().mutate(change),
    activeSpace: () => deviceStore().get().activeSpace,
    setActiveSpace: (space) => deviceStore().set({ activeSpace: space }),
    dispatch: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
    notifications: {
      enabled: () => configNotifications(appConfigStore().get()),
      agentMuted: () => configMutedModules(appConfigStore().get()).includes("agent"),
      // FIXME: through the notification service, which also keeps the history, once it exists.
      post: (title, body) =>
        sendNotification(body === "" ? { title } : { title, body }).then(
          () => true,
          () => false,
        ),
      permissionGranted: () => isPermissionGranted(),
    },
    // FIXME: the catalog client and the plugin host answer these once they exist.
    catalog: unavailable("The widget catalog"),
    installedVersions: unavailable("The plugin list"),
    install: unavailable("Installing widgets"),
    reload: unavailable("Reloading widgets"),
    isDevBuild: () => isDevBuild(),
  };
}

// The shell offers its actions to the assistant as the pseudo-widget "shell".
export function registerShellAgent(): () => void {
  return agentRegistry.registerPseudoWidget({ id: SHELL_WIDGET_ID, name: SHELL_WIDGET_NAME, actions: shellActions(liveShellActionDeps()) });
}
