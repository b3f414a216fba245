import { sitemonWatchStart, sitemonWatchStop, type SiteStatus } from "../../commands/web";
import { listen } from "../../host/events";
import { describeError, moduleLogger } from "../../log";
import { appConfigStore, configMutedModules, configNotifications } from "../../records";
import { mergeStatuses, sitesOf, watchSignature } from "./model";
import { mutateSites, siteMonConfig, siteMonData } from "./store";

// The site monitor's background service in the main window: it keeps the
// back end's monitor on the stored list while background watching is on,
// and writes the monitor's results back into the list.

const log = moduleLogger("sitemon");

export function startSiteMonService(): () => void {
  let signature: string | null = null;

  const sync = () => {
    if (!(siteMonConfig().ready() && siteMonData().ready() && appConfigStore().ready())) return;
    const config = siteMonConfig().get();
    const sites = sitesOf(siteMonData().get());
    const app = appConfigStore().get();
    const notify = configNotifications(app) && !configMutedModules(app).includes("sitemon");
    const next = watchSignature(config, sites, notify);
    if (next === signature) return;
    signature = next;
    if (next === "off") {
      void sitemonWatchStop().catch((error: unknown) => log.warn(`no se pudo apagar la vigilancia: ${describeError(error)}`));
      return;
    }
    const targets = sites.map((site) => ({ id: site.id, url: site.url }));
    void sitemonWatchStart(targets, config.intervalMin, config.notifyRecovery, notify).then(
      (interval) => log.info(`vigilando ${targets.length} sitio(s) cada ${interval} min${notify ? "" : " (sin avisos)"}`),
      (error: unknown) => log.warn(`no se pudo arrancar la vigilancia: ${describeError(error)}`),
    );
  };

  const unlisten = listen<SiteStatus[] | null>("sitemon-checked", (event) => {
    const statuses = Array.isArray(event.payload) ? event.payload : [];
    if (statuses.length > 0) void mutateSites((data) => mergeStatuses(data, statuses));
  });
  const unsubscribers = [siteMonConfig().subscribe(sync), siteMonData().subscribe(sync), appConfigStore().subscribe(sync)];
  sync();

  return () => {
    for (const unsubscribe of unsubscribers) unsubscribe();
    void unlisten.then((stop) => stop()).catch(() => undefined);
    signature = null;
    void sitemonWatchStop().catch(() => undefined);
  };
}
