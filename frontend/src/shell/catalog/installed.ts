import { pluginsList, type InstalledPluginRow } from "../../commands/plugins";

// The installed plugins as their ids and manifest versions ("" when the
// manifest names none).

export function rowVersion(row: InstalledPluginRow): string {
  const manifest = row.manifest;
  return typeof manifest === "object" && manifest !== null && typeof (manifest as { version?: unknown }).version === "string"
    ? (manifest as { version: string }).version
    : "";
}

export async function installedPluginVersions(): Promise<{ id: string; version: string }[]> {
  return (await pluginsList()).map((row) => ({ id: row.id, version: rowVersion(row) }));
}

export async function installedVersionMap(): Promise<Record<string, string>> {
  return Object.fromEntries((await installedPluginVersions()).map(({ id, version }) => [id, version]));
}
