// The rules by which a plugin's manifest is accepted, its origin read, its
// files addressed and its fit with this build decided.

import { pluginBaseUrl } from "../host/schemes";

export const HOST_API_VERSION = "0.24.0";

export type PluginHook = "init" | "statusItem" | "barRow" | "agentActions" | "instanceEvents";
const KNOWN_HOOKS: readonly PluginHook[] = ["init", "statusItem", "barRow", "agentActions", "instanceEvents"];

export type LocalizedText = string | { es: string; [language: string]: string };

export interface PluginManifest {
  id: string;
  version: string;
  minHostApi: string;
  minAppVersion?: string;
  entry: string;
  styles?: string;
  service?: string;
  name: LocalizedText;
  nameKey?: string;
  description?: LocalizedText;
  author?: string;
  icon: string;
  category: string;
  platforms?: ("desktop" | "mobile")[];
  hooks?: PluginHook[];
  window?: { title?: string; width?: number; height?: number; resizable?: boolean };
  assets?: string[];
  homepage?: string;
  tags?: string[];
  keywords?: string[];
  multiInstance?: true;
  notifications?: true;
  mcp?: "disabled" | "blocked";
  privateSession?: false;
  detachable?: false;
  undoable?: false;
  headerUndo?: true;
  headerPin?: true;
}

export interface PluginSignature {
  keyId: string;
  pubkey: string;
}

export interface PluginOrigin {
  channel: "catalog" | "bundled" | "local" | "unknown";
  signature: PluginSignature | null;
  installedAt: number | null;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; error: string };

const json = (value: unknown): string => JSON.stringify(value) ?? String(value);
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value.length > 0;

const ID = /^[a-z0-9-]{1,64}$/;
const VERSION = /^\d+\.\d+\.\d+$/;
const SCRIPT = /^[A-Za-z0-9_.-]+\.(js|mjs)$/;
const STYLES = /^[A-Za-z0-9_.-]+\.css$/;
const SEGMENT = /^[A-Za-z0-9_-][A-Za-z0-9_.-]*$/;
const TAG = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

function localized(value: unknown): LocalizedText | null {
  if (nonEmptyText(value)) return value;
  if (!isRecord(value) || !nonEmptyText(value.es)) return null;
  const kept: { es: string; [language: string]: string } = { es: value.es };
  for (const [language, text] of Object.entries(value)) if (nonEmptyText(text)) kept[language] = text;
  return kept;
}

// Why an asset path breaks the rule, or null when it keeps it.
export function assetPathProblem(path: unknown): string | null {
  if (typeof path !== "string") return `no es un string: ${json(path)}`;
  if (!path.startsWith("assets/") || path.length === "assets/".length) return `debe empezar con "assets/": ${json(path)}`;
  const segments = path.slice("assets/".length).split("/");
  if (segments.length > 3) return `demasiado profundo (máx 3): ${path}`;
  if (segments.some((segment) => !SEGMENT.test(segment))) return `segmento inválido: ${json(path)}`;
  if (!/\.[A-Za-z0-9]{1,10}$/.test(segments[segments.length - 1] ?? "")) return `sin extensión de archivo: ${json(path)}`;
  return null;
}

function cleanList(value: unknown, max: number, longest: number, pattern: RegExp | null): string[] {
  if (!Array.isArray(value)) return [];
  const kept: string[] = [];
  for (const item of value) {
    if (typeof item !== "string") continue;
    const text = item.trim().toLowerCase();
    if (text.length < 1 || text.length > longest || (pattern && !pattern.test(text)) || kept.includes(text)) continue;
    kept.push(text);
    if (kept.length === max) break;
  }
  return kept;
}

export function validateManifest(value: unknown, folderId: string, warn: (message: string) => void = () => undefined): Checked<PluginManifest> {
  const fail = (error: string): Checked<PluginManifest> => ({ ok: false, error });
  if (!isRecord(value)) return fail("manifest no es un objeto");
  const m = value;
  if (typeof m.id !== "string" || !ID.test(m.id)) return fail(`id inválido: ${json(m.id)}`);
  if (m.id !== folderId) return fail(`id "${m.id}" ≠ carpeta "${folderId}"`);
  if (typeof m.version !== "string" || !VERSION.test(m.version)) return fail(`version inválida: ${json(m.version)}`);
  if (typeof m.minHostApi !== "string" || !VERSION.test(m.minHostApi)) return fail(`minHostApi inválido: ${json(m.minHostApi)}`);
  if (m.minAppVersion !== undefined && (typeof m.minAppVersion !== "string" || !VERSION.test(m.minAppVersion)))
    return fail(`minAppVersion inválida: ${json(m.minAppVersion)}`);
  if (typeof m.entry !== "string" || !SCRIPT.test(m.entry)) return fail(`entry inválido: ${json(m.entry)}`);
  if (m.styles !== undefined && (typeof m.styles !== "string" || !STYLES.test(m.styles)))
    return fail(`styles inválido (debe ser un .css en la raíz): ${json(m.styles)}`);
  const name = localized(m.name);
  if (name === null) return fail(`name inválido (string o {es}): ${json(m.name)}`);
  if (!nonEmptyText(m.icon)) return fail("falta icon");
  if (!nonEmptyText(m.category)) return fail("falta category");
  if (
    m.platforms !== undefined &&
    (!Array.isArray(m.platforms) || m.platforms.length === 0 || m.platforms.some((platform) => platform !== "desktop" && platform !== "mobile"))
  )
    return fail(`platforms inválido: ${json(m.platforms)}`);
  if (m.hooks !== undefined && !Array.isArray(m.hooks)) return fail(`hooks inválido (debe ser array): ${json(m.hooks)}`);
  if (m.service !== undefined && (typeof m.service !== "string" || !SCRIPT.test(m.service))) return fail(`service inválido: ${json(m.service)}`);
  let window: PluginManifest["window"];
  if (m.window !== undefined) {
    if (!isRecord(m.window)) return fail(`window inválido (debe ser objeto): ${json(m.window)}`);
    const w = m.window;
    if (w.title !== undefined && !nonEmptyText(w.title)) return fail(`window.title inválido: ${json(w.title)}`);
    for (const side of ["width", "height"] as const) {
      const size = w[side];
      if (size !== undefined && (typeof size !== "number" || !Number.isInteger(size) || size < 200 || size > 4000))
        return fail(`window.${side} inválido (entero 200–4000): ${json(size)}`);
    }
    if (w.resizable !== undefined && typeof w.resizable !== "boolean") return fail(`window.resizable inválido: ${json(w.resizable)}`);
    window = {
      ...(w.title !== undefined && { title: w.title as string }),
      ...(w.width !== undefined && { width: w.width as number }),
      ...(w.height !== undefined && { height: w.height as number }),
      ...(w.resizable !== undefined && { resizable: w.resizable as boolean }),
    };
  }
  if (m.assets !== undefined) {
    if (!Array.isArray(m.assets)) return fail(`assets inválido (debe ser array): ${json(m.assets)}`);
    if (m.assets.length > 100) return fail(`assets inválido: ${m.assets.length} archivos (máx 100)`);
    for (const asset of m.assets) {
      const problem = assetPathProblem(asset);
      if (problem !== null) return fail(`asset inválido: ${problem}`);
    }
  }
  if (m.homepage !== undefined && (typeof m.homepage !== "string" || !/^https?:\/\/[^\s]+$/i.test(m.homepage)))
    return fail(`homepage inválida (http(s) solamente): ${json(m.homepage)}`);

  let hooks: PluginHook[] | undefined;
  if (Array.isArray(m.hooks)) {
    hooks = [];
    for (const hook of m.hooks) {
      if (KNOWN_HOOKS.includes(hook as PluginHook)) {
        if (!hooks.includes(hook as PluginHook)) hooks.push(hook as PluginHook);
      } else warn(`plugin ${m.id}: hook desconocido ignorado: ${json(hook)}`);
    }
  }
  const description = m.description === undefined ? null : localized(m.description);
  const author = typeof m.author === "string" ? m.author.trim().slice(0, 120) : "";
  const tags = cleanList(m.tags, 8, 32, TAG);
  const keywords = cleanList(m.keywords, 24, 40, null);
  const manifest: PluginManifest = {
    id: m.id,
    version: m.version,
    minHostApi: m.minHostApi,
    ...(m.minAppVersion !== undefined && { minAppVersion: m.minAppVersion as string }),
    entry: m.entry,
    ...(m.styles !== undefined && { styles: m.styles as string }),
    ...(m.service !== undefined && { service: m.service as string }),
    name,
    ...(nonEmptyText(m.nameKey) && { nameKey: m.nameKey }),
    ...(description !== null && { description }),
    ...(author.length > 0 && { author }),
    icon: m.icon,
    category: m.category,
    ...(m.platforms !== undefined && { platforms: m.platforms as ("desktop" | "mobile")[] }),
    ...(hooks !== undefined && { hooks }),
    ...(window !== undefined && { window }),
    ...(m.assets !== undefined && { assets: m.assets as string[] }),
    ...(m.homepage !== undefined && { homepage: m.homepage as string }),
    tags,
    ...(keywords.length > 0 && { keywords }),
    ...(m.multiInstance === true && { multiInstance: true as const }),
    ...(m.notifications === true && { notifications: true as const }),
    ...((m.mcp === "disabled" || m.mcp === "blocked") && { mcp: m.mcp }),
    ...(m.privateSession === false && { privateSession: false as const }),
    ...(m.detachable === false && { detachable: false as const }),
    ...(m.undoable === false && { undoable: false as const }),
    ...(m.headerUndo === true && { headerUndo: true as const }),
    ...(m.headerPin === true && { headerPin: true as const }),
  };
  return { ok: true, value: manifest };
}

function parts(version: string, count?: number): number[] {
  const core = (version.split("+")[0] ?? "").split("-")[0] ?? "";
  const read = core.split(".").map((part) => {
    const number = Number.parseInt(part, 10);
    return Number.isFinite(number) ? number : 0;
  });
  return count === undefined ? read : read.slice(0, count);
}

// -1, 0 or 1; missing parts count 0.
export function compareVersions(a: string, b: string): number {
  const left = parts(a);
  const right = parts(b);
  for (let index = 0; index < Math.max(left.length, right.length); index++) {
    const difference = (left[index] ?? 0) - (right[index] ?? 0);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

// The three-part comparison of updates, negative parts read as 0.
export function compareThreePart(a: string, b: string): number {
  const left = parts(a, 3).map((part) => Math.max(0, part));
  const right = parts(b, 3).map((part) => Math.max(0, part));
  for (let index = 0; index < 3; index++) {
    const difference = (left[index] ?? 0) - (right[index] ?? 0);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

export function hostApiCompatible(required: string, host: string = HOST_API_VERSION): boolean {
  const [h1 = 0, h2 = 0, h3 = 0] = parts(host, 3);
  const [r1 = 0, r2 = 0, r3 = 0] = parts(required, 3);
  if (h1 > Math.max(1, r1)) return false;
  if (h1 === r1) return h2 > r2 || (h2 === r2 && h3 >= r3);
  return h1 > r1;
}

export function validatePluginRow(folderId: string, manifest: unknown, warn?: (message: string) => void): Checked<PluginManifest> {
  const checked = validateManifest(manifest, folderId, warn);
  if (!checked.ok) return { ok: false, error: `manifest: ${checked.error}` };
  if (!hostApiCompatible(checked.value.minHostApi))
    return { ok: false, error: `necesita host API ${checked.value.minHostApi}, este build trae ${HOST_API_VERSION} — actualizá la app` };
  return checked;
}

const UNKNOWN_ORIGIN: PluginOrigin = { channel: "unknown", signature: null, installedAt: null };

export function readOrigin(value: unknown): PluginOrigin {
  if (!isRecord(value)) return UNKNOWN_ORIGIN;
  const channel = value.channel;
  if (channel !== "catalog" && channel !== "bundled" && channel !== "local") return UNKNOWN_ORIGIN;
  let signature: PluginSignature | null = null;
  if (value.signature !== null && value.signature !== undefined) {
    const record = value.signature;
    if (!isRecord(record) || !nonEmptyText(record.keyId) || !nonEmptyText(record.pubkey)) return UNKNOWN_ORIGIN;
    signature = { keyId: record.keyId, pubkey: record.pubkey };
  }
  const at = value.installedAt;
  const installedAt = typeof at === "number" && Number.isFinite(at) && at > 0 ? at : null;
  return { channel, signature, installedAt };
}

// The signing key ids of known publishers and their display names.
export const PUBLISHERS: Readonly<Record<string, string>> = { quorvantel: "Quorvantel" };

export function publisherName(signature: PluginSignature): string {
  return PUBLISHERS[signature.keyId] ?? signature.keyId;
}

export function isKnownPublisher(signature: PluginSignature): boolean {
  return Object.hasOwn(PUBLISHERS, signature.keyId);
}

export function pluginFileUrl(id: string, file: string, version: string, reload = "", base: string = pluginBaseUrl()): string {
  return `${base}${id}/${file}?v=${version}${reload === "" ? "" : `&r=${reload}`}`;
}

export function assetUrl(id: string, version: string, path: unknown, base: string = pluginBaseUrl()): string {
  const problem = assetPathProblem(path);
  if (problem !== null) throw new Error(`assetUrl(${json(path)}): ${problem}`);
  return `${base}${id}/${path as string}?v=${version}`;
}

export interface InstalledPlugin {
  manifest: PluginManifest;
  origin: PluginOrigin;
}

// The window's plugin host answers which plugin stands behind a widget; a
// window without one has none.
let installedLookup: (id: string) => InstalledPlugin | null = () => null;

export function setInstalledPluginLookup(lookup: (id: string) => InstalledPlugin | null): void {
  installedLookup = lookup;
}

export const installedPluginOf = (id: string): InstalledPlugin | null => installedLookup(id);

// What the settings and the catalog ask of the window's plugin host, set
// when the host loads.
export interface PluginHostActions {
  installFromFolder(path: string): Promise<string>;
  uninstallPlugin(id: string): Promise<void>;
  // Records and registers a plugin just installed, telling the other windows.
  loadInstalledPlugin(id: string): Promise<PluginManifest>;
}

const NO_PLUGIN_HOST = "esta ventana no carga plugins";
let hostActions: PluginHostActions = {
  installFromFolder: () => Promise.reject(new Error(NO_PLUGIN_HOST)),
  uninstallPlugin: () => Promise.reject(new Error(NO_PLUGIN_HOST)),
  loadInstalledPlugin: () => Promise.reject(new Error(NO_PLUGIN_HOST)),
};

export function setPluginHostActions(actions: PluginHostActions): void {
  hostActions = actions;
}

export const pluginHostActions = (): PluginHostActions => hostActions;
