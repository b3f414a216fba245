import { invoke } from "../host/invoke";

// Commands of the installed widget plugins. Every wrapper passes the back end's error text on unchanged.

export interface BundledPlugin {
  id: string;
  version: string;
  zip: string;
  sig: string;
  sha256: string;
}

export interface InstalledPluginRow {
  id: string;
  manifest: unknown;
  origin: unknown;
}

// The plugins shipped with the program; never fails.
export function bundledPluginsList(): Promise<BundledPlugin[]> {
  return invoke<BundledPlugin[]>("bundled_plugins_list", {});
}

// The installed plugins, sorted by id; never fails.
export function pluginsList(): Promise<InstalledPluginRow[]> {
  return invoke<InstalledPluginRow[]>("plugins_list", {});
}

// Installs a shipped plugin by id; answers its id.
export function pluginInstallBundled(id: string): Promise<string> {
  return invoke<string>("plugin_install_bundled", { id });
}

// Installs (unsigned) the plugin folder at the path; answers its id.
export function pluginInstallDir(path: string): Promise<string> {
  return invoke<string>("plugin_install_dir", { path });
}

export function pluginUninstall(id: string): Promise<null> {
  return invoke<null>("plugin_uninstall", { id });
}
