import { mergeCatalogs } from "../../widgets/catalog-model";
import { installedVersionMap } from "../catalog/installed";
import { isDevBuild } from "../../commands/shell";
import { isPermissionGranted } from "../../host/notifications";
import { currentTranslator } from "../../i18n";
import { appConfigStore, deviceList, deviceStore } from "../../records";
import { configMutedModules, configNotifications } from "../../records/app-config";
import { registry } from "../../widgets";
import { agentRegistry } from "../../widgets/agent";
import { notify } from "../../widgets/notif-history";
import { layoutStore } from "../stores";
import { SHELL_WIDGET_ID, SHELL_WIDGET_NAME, shellActions, type CatalogWidget, type ShellActionDeps } from "./actions";
import { createCatalogSource } from "./catalog-source";

// The catalog client and the plugin host load with their first use.
const catalogSource = createCatalogSource({
  language: () => currentTranslator().locale,
  urls: () => deviceList(deviceStore().get(), "catalogUrls"),
  official: async (language) => (await import("../../widgets/catalog-client")).catalogClient().loadCatalogItems(language),
  extras: async (urls, language) => (await import("../../widgets/catalog-client")).catalogClient().loadExtraCatalogs(urls, language),
  merge: mergeCatalogs,
});

async function installCatalogWidget(entry: CatalogWidget): Promise<{ version: string }> {
  const item = await catalogSource.entry(entry.id);
  const [{ catalogClient }, { installFromCatalog }] = await Promise.all([import("../../widgets/catalog-client"), import("../catalog/install")]);
  const done = await installFromCatalog(item, await catalogClient().appVersion());
  return { version: done.version };
}

// What the plugin host lends the shell actions; boot passes it in.
export interface ShellPluginHost {
  reload: (id: string) => Promise<{ version: string }>;
}

const NO_PLUGIN_HOST: ShellPluginHost = {
  reload: () => Promise.reject(new Error("The plugin host is not running in this window.")),
};

// The shell actions' dependencies in the main window.
export function liveShellActionDeps(host: ShellPluginHost = NO_PLUGIN_HOST): ShellActionDeps {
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
      // Through the notification service, which records it in the history.
      post: (title, body) =>
        notify("agent", title, body).then(
          (via) => via === "os",
          () => false,
        ),
      permissionGranted: () => isPermissionGranted(),
    },
    catalog: () => catalogSource.catalog(),
    installedVersions: () => installedVersionMap(),
    install: installCatalogWidget,
    reload: (id) => host.reload(id),
    isDevBuild: () => isDevBuild(),
  };
}

// The shell offers its actions to the assistant as the pseudo-widget "shell".
export function registerShellAgent(host: ShellPluginHost): () => void {
  return agentRegistry.registerPseudoWidget({ id: SHELL_WIDGET_ID, name: SHELL_WIDGET_NAME, actions: shellActions(liveShellActionDeps(host)) });
}
