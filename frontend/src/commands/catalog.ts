import { invoke } from "../host/invoke";

// Commands of the catalog: its documents, their pictures and the installs
// from it. The fetching commands never fail: they answer null instead.

// The official document once its signature verified, or null.
export function fetchCatalogRemote(): Promise<unknown> {
  return invoke<unknown>("fetch_catalog_remote", {});
}

// The document built into the program.
export function fetchCatalogBundled(): Promise<unknown> {
  return invoke<unknown>("fetch_catalog_bundled", {});
}

// A further catalog the user added (unsigned), or null.
export function fetchCatalogUrl(url: string): Promise<unknown> {
  return invoke<unknown>("fetch_catalog_url", { url });
}

// A catalog picture as a data URL, or null.
export function fetchCatalogMedia(url: string): Promise<string | null> {
  return invoke<string | null>("fetch_catalog_media", { url });
}

// Opens a companion application's https installer address in the browser.
export function openInstallUrl(url: string): Promise<null> {
  return invoke<null>("open_install_url", { url });
}

export interface PluginInstallArgs {
  url: string;
  sha256: string;
  sig: string;
  expectedId: string;
  expectedVersion: string;
}

// Downloads, checks and installs a catalog's package; answers its id. The
// error texts are the back end's, which the update logic reads.
export function pluginInstall(args: PluginInstallArgs): Promise<string> {
  return invoke<string>("plugin_install", { ...args });
}
