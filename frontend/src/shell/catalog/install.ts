import { pluginInstall } from "../../commands/catalog";
import { describeError, moduleLogger } from "../../log";
import { catalogClient } from "../../widgets/catalog-client";
import { itemCompatibility, looksStale, type CatalogItem, type WidgetItem } from "../../widgets/catalog-model";
import { pluginHostActions } from "../../widgets/plugin-manifest";
import { Refusal } from "./refusals";

const log = moduleLogger("plugins");

export interface InstallResult {
  id: string;
  version: string;
  refreshed: boolean;
}

// Installs a catalog entry and loads it in this window (the others follow);
// on a stale entry's failure retries once with a fresh official entry.
export async function installFromCatalog(item: WidgetItem, running: string | null): Promise<InstallResult> {
  const attempt = async (entry: WidgetItem) => {
    await pluginInstall({ url: entry.url, sha256: entry.sha256, sig: entry.sig, expectedId: item.id, expectedVersion: entry.version });
    const manifest = await pluginHostActions().loadInstalledPlugin(item.id);
    return { id: item.id, version: manifest.version };
  };
  try {
    return { ...(await attempt(item)), refreshed: false };
  } catch (error) {
    const text = describeError(error);
    const freshList: CatalogItem[] = await catalogClient()
      .loadCatalogItems("es", { force: true })
      .catch(() => []);
    const fresh = freshList.find((candidate): candidate is WidgetItem => candidate.kind === "widget" && candidate.id === item.id);
    let reason: string;
    if (!looksStale(text)) reason = "not-stale";
    else if (fresh === undefined) reason = "gone";
    else if (fresh.version === item.version && fresh.url === item.url && fresh.sha256 === item.sha256) reason = "unchanged";
    else if (!itemCompatibility(fresh, running).ok) reason = "incompatible";
    else {
      log.warn(
        `plugin ${item.id}: la entrada de catálogo estaba vieja (v${item.version} → v${fresh.version}), reintento con la fresca. Error original: ${text}`,
      );
      return { ...(await attempt(fresh)), refreshed: true };
    }
    log.error(`plugin ${item.id}: install de v${item.version} falló (${reason}): ${text}`);
    if (reason === "incompatible" && fresh !== undefined)
      throw new Refusal(
        "newerApp",
        { id: item.id, version: fresh.version },
        `la versión publicada de ${item.id} (v${fresh.version}) necesita una versión más nueva del Trovane — actualizá la app`,
        { cause: error },
      );
    throw error;
  }
}
