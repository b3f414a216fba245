import { lazy, type ComponentType } from "react";
import { bundledPluginsList, pluginInstallBundled, pluginInstallDir, pluginsList, pluginUninstall, type InstalledPluginRow } from "../commands/plugins";
import { currentLabel, emit, listen } from "../host";
import { pluginBaseUrl } from "../host/schemes";
import { register } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { layoutStore } from "../shell/stores";
import { markLoaded, registerModule, registry, unregisterModule, type WidgetBodyProps, type WidgetModule } from "../widgets";
import { purgeWidget, type Layout } from "../widgets/layout";
import {
  compareThreePart,
  pluginFileUrl,
  readOrigin,
  setInstalledPluginLookup,
  setPluginHostActions,
  validatePluginRow,
  type PluginManifest,
  type PluginOrigin,
} from "../widgets/plugin-manifest";
import { pluginNotifyTable } from "./plugin-notify";
import { iconByName, scopedSdk } from "./plugin-sdk";
import { withPluginScope } from "./plugin-scope";

// The plugin host of one window: installed plugins become modules of the
// registry, their code imported when first needed (or at start-up for a
// plugin that declares no hooks), with the SDK scoped to the plugin while
// its module is evaluated.

const log = moduleLogger("plugins");

export const PLUGIN_INSTALLED = "trovane:plugin-installed";
export const PLUGIN_UNINSTALLED = "trovane:plugin-uninstalled";

interface PluginExport {
  Component: ComponentType<WidgetBodyProps>;
  messages?: Record<string, unknown>;
  init?: PluginInit;
  [member: string]: unknown;
}

interface Installed {
  manifest: PluginManifest;
  origin: PluginOrigin;
}

const installed = new Map<string, Installed>();
const pending = new Map<string, PluginManifest>();
const components = new Map<string, ComponentType<WidgetBodyProps>>();
const fullyLoaded = new Set<string>();
const inFlight = new Map<string, Promise<void>>();
const textRemovals = new Map<string, () => void>();
const styleElements = new Map<string, HTMLLinkElement>();
const reloadCounters = new Map<string, string>();
type PluginInit = () => void | (() => void);
const inits = new Map<string, PluginInit>();
const cleanups = new Map<string, () => void>();
let importChain: Promise<unknown> = Promise.resolve();

const fail = (message: string): never => {
  throw new Error(message);
};

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// Imports one file of a plugin after the previous import settled; meanwhile
// the plugin's code reads its own copy of the window's SDK.
function importPluginFile(manifest: PluginManifest, file: string): Promise<unknown> {
  const url = pluginFileUrl(manifest.id, file, manifest.version, reloadCounters.get(manifest.id) ?? "");
  const run = importChain.then(async () => {
    const load = async () => (await import(/* @vite-ignore */ url)) as unknown;
    const global = window.__TROVANE__;
    if (global === undefined) return load();
    return withPluginScope(url, `${pluginBaseUrl()}${manifest.id}/`, scopedSdk(global, manifest.id, manifest.version), load);
  });
  importChain = run.catch(() => undefined);
  return run;
}

function defaultExport(module: unknown, what = "el bundle"): Record<string, unknown> {
  const exported = isRecord(module) ? module.default : undefined;
  if (!isRecord(exported)) fail(what === "el bundle" ? "el bundle no exporta default un objeto" : "el bundle de service no exporta default un objeto");
  return exported as Record<string, unknown>;
}

function asPluginExport(exported: Record<string, unknown>): PluginExport {
  if (typeof exported.Component !== "function") fail("el export default no tiene Component");
  return exported as PluginExport;
}

// The key of a plugin's name in its own namespace: the manifest's, or "name"
// when the manifest names it per language, so that the name follows the
// interface language along its chain as a built-in widget's does.
function nameKeyOf(manifest: PluginManifest): string | undefined {
  if (manifest.nameKey?.startsWith(`${manifest.id}.`)) return manifest.nameKey;
  return typeof manifest.name === "string" ? undefined : `${manifest.id}.name`;
}

function manifestTexts(manifest: PluginManifest): Record<string, Record<string, unknown>> {
  const texts: Record<string, Record<string, unknown>> = {};
  const key = nameKeyOf(manifest);
  if (key === undefined) return texts;
  const path = key.slice(manifest.id.length + 1).split(".");
  if (path.some((segment) => segment.length === 0)) return texts;
  const put = (language: string, text: string) => {
    let node: Record<string, unknown> = (texts[language] ??= {});
    for (const segment of path.slice(0, -1)) node = (node[segment] ??= {}) as Record<string, unknown>;
    node[path[path.length - 1] ?? ""] = text;
  };
  if (typeof manifest.name === "string") put("es", manifest.name);
  else for (const [language, text] of Object.entries(manifest.name)) if (text.length > 0) put(language, text);
  return texts;
}

function deepMerge(base: Record<string, unknown>, over: Record<string, unknown>): Record<string, unknown> {
  const merged: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(over)) merged[key] = isRecord(value) && isRecord(merged[key]) ? deepMerge(merged[key], value) : value;
  return merged;
}

function registerTexts(manifest: PluginManifest, messages?: unknown): void {
  textRemovals.get(manifest.id)?.();
  const texts = isRecord(messages) ? deepMerge(manifestTexts(manifest), messages) : manifestTexts(manifest);
  textRemovals.set(manifest.id, register(manifest.id, texts as Parameters<typeof register>[1]));
}

function addStylesheet(manifest: PluginManifest): Promise<void> {
  styleElements.get(manifest.id)?.remove();
  styleElements.delete(manifest.id);
  if (manifest.styles === undefined) return Promise.resolve();
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.dataset.plugin = manifest.id;
  link.href = pluginFileUrl(manifest.id, manifest.styles, manifest.version, reloadCounters.get(manifest.id) ?? "");
  styleElements.set(manifest.id, link);
  return new Promise<void>((resolve) => {
    const done = () => resolve();
    link.addEventListener("load", done, { once: true });
    link.addEventListener("error", done, { once: true });
    setTimeout(done, 1500);
    document.head.appendChild(link);
  });
}

function baseRecord(manifest: PluginManifest): WidgetModule {
  const name = typeof manifest.name === "string" ? manifest.name : manifest.name.es;
  const nameKey = nameKeyOf(manifest);
  return {
    id: manifest.id,
    name,
    ...(nameKey !== undefined && { nameKey }),
    icon: iconByName(manifest.icon),
    category: manifest.category,
    ...(manifest.platforms !== undefined && { platforms: manifest.platforms }),
    ...(manifest.tags !== undefined && manifest.tags.length > 0 && { tags: manifest.tags }),
    ...(manifest.keywords !== undefined && { keywords: manifest.keywords }),
    ...(manifest.multiInstance && { multiInstance: true }),
    ...(manifest.notifications && { notifications: true }),
    ...(manifest.mcp !== undefined && { mcp: manifest.mcp }),
    ...(manifest.privateSession === false && { privateSession: false }),
    ...(manifest.detachable === false && { detachable: false }),
    ...(manifest.undoable === false && { undoable: false }),
    ...(manifest.headerUndo && { headerUndo: true }),
    ...(manifest.headerPin && { headerPin: true }),
    ...(manifest.window !== undefined && { window: { ...manifest.window } }),
    Component: () => null,
  };
}

function exportedFields(exported: PluginExport): Partial<WidgetModule> {
  const fields: Partial<WidgetModule> = {};
  for (const key of [
    "Config",
    "HeaderActions",
    "menuActions",
    "onInstanceRenamed",
    "onInstanceRemoved",
    "statusItem",
    "barRow",
    "agentActions",
    "overlay",
  ] as const)
    if (exported[key] !== undefined) (fields as Record<string, unknown>)[key] = exported[key];
  return fields;
}

// Runs a registered init once, in the popover only, while its widget is enabled.
function startInit(id: string, layout: Layout): void {
  const init = inits.get(id);
  if (init === undefined || cleanups.has(id) || (layout.disabledModules ?? []).includes(id)) return;
  const label = currentLabel();
  if (label !== "main" && label !== "") return;
  try {
    const cleanup = init();
    cleanups.set(id, typeof cleanup === "function" ? cleanup : () => undefined);
  } catch (error) {
    log.error(`plugin ${id}: init() falló: ${describeError(error)}`);
  }
}

// Keeps a plugin's init (the first one it registers) and starts it once the
// layout is known, unless the plugin was unloaded or replaced meanwhile.
function registerInit(manifest: PluginManifest, init: PluginInit): void {
  const id = manifest.id;
  if (inits.has(id)) return;
  void layoutStore()
    .load()
    .then((layout) => {
      if (inits.has(id) || pending.get(id) !== manifest) return;
      inits.set(id, init);
      startInit(id, layout);
    });
}

function stopInit(id: string): void {
  const cleanup = cleanups.get(id);
  cleanups.delete(id);
  try {
    cleanup?.();
  } catch (error) {
    log.error(`plugin ${id}: el cleanup de init() falló: ${describeError(error)}`);
  }
}

function forgetInit(id: string): void {
  stopInit(id);
  inits.delete(id);
}

function registerLazily(manifest: PluginManifest): void {
  const id = manifest.id;
  forgetInit(id);
  fullyLoaded.delete(id);
  inFlight.delete(id);
  components.delete(id);
  pending.set(id, manifest);
  registerTexts(manifest);
  const Component = lazy(async () => {
    await ensurePluginLoaded(id);
    const loaded = components.get(id);
    if (loaded === undefined) fail(`plugin ${id}: el bundle no expuso Component`);
    return { default: loaded as ComponentType<WidgetBodyProps> };
  });
  registerModule({
    ...baseRecord(manifest),
    lazy: true,
    declaredHooks: manifest.hooks ?? [],
    ensureLoaded: () => ensurePluginLoaded(id),
    Component,
  });
}

// Imports a lazy plugin's entry and registers what it exports.
export function ensurePluginLoaded(id: string): Promise<void> {
  if (fullyLoaded.has(id)) return Promise.resolve();
  const running = inFlight.get(id);
  if (running !== undefined) return running;
  const manifest = pending.get(id);
  if (manifest === undefined) return Promise.resolve();
  const load = (async () => {
    const module = await importPluginFile(manifest, manifest.entry);
    if (pending.get(id) !== manifest) fail(`plugin ${id}: el bundle v${manifest.version} quedó obsoleto durante la carga (update/uninstall)`);
    const exported = asPluginExport(defaultExport(module));
    registerTexts(manifest, exported.messages);
    await addStylesheet(manifest);
    markLoaded(id);
    components.set(id, exported.Component);
    const current = registry.getAll().find((module) => module.id === id);
    const record: WidgetModule = { ...(current ?? baseRecord(manifest)), ...exportedFields(exported) };
    delete record.declaredHooks;
    delete record.ensureLoaded;
    if (isRecord(exported.window) && typeof exported.window.Component === "function")
      record.window = { ...record.window, Component: exported.window.Component as ComponentType<WidgetBodyProps> };
    registerModule(record);
    fullyLoaded.add(id);
    if (typeof exported.init === "function") registerInit(manifest, exported.init);
    const undeclared = (["init", "statusItem"] as const).filter((hook) => exported[hook] !== undefined && !(manifest.hooks ?? []).includes(hook));
    if (undeclared.length > 0)
      log.warn(
        `plugin ${id}: el bundle usa ${undeclared.join(", ")} sin declararlo en "hooks" — corrió tarde (primer render, no boot). Volvé a empaquetar el plugin declarándolos.`,
      );
  })();
  inFlight.set(id, load);
  void load.then(
    () => inFlight.delete(id),
    () => inFlight.delete(id),
  );
  return load;
}

// A plugin without "hooks" is imported whole at once.
async function legacyLoad(manifest: PluginManifest): Promise<void> {
  const exported = asPluginExport(defaultExport(await importPluginFile(manifest, manifest.entry)));
  registerTexts(manifest, exported.messages);
  void addStylesheet(manifest);
  registerModule({
    ...baseRecord(manifest),
    ...(manifest.nameKey !== undefined && { nameKey: manifest.nameKey }),
    ...exportedFields(exported),
    ...(typeof exported.init === "function" && { init: exported.init }),
    Component: exported.Component,
  });
  markLoaded(manifest.id);
  log.info(`plugin cargado (legacy, eager): ${manifest.id}`);
}

const EAGER_HOOKS = ["init", "statusItem", "barRow"] as const;

// The part of a lazy plugin that must run at start-up; false when the whole bundle had to.
async function loadEagerHalf(manifest: PluginManifest): Promise<boolean> {
  const hooks = (manifest.hooks ?? []).filter((hook) => (EAGER_HOOKS as readonly string[]).includes(hook));
  if (manifest.service === undefined) {
    log.info(`plugin ${manifest.id}: ganchos eager (${hooks.join(", ")}) sin "service" — se importa el bundle entero en el boot`);
    await ensurePluginLoaded(manifest.id);
    return false;
  }
  const module = await importPluginFile(manifest, manifest.service);
  if (pending.get(manifest.id) !== manifest) fail(`plugin ${manifest.id}: el service v${manifest.version} quedó obsoleto durante la carga (update/uninstall)`);
  const exported = defaultExport(module, "service");
  if (exported.Component !== undefined)
    log.warn(`plugin ${manifest.id}: el service exporta Component: el panel viaja en el bundle eager (mové la UI al entry)`);
  registerTexts(manifest, exported.messages);
  await addStylesheet(manifest);
  const current = registry.getAll().find((module) => module.id === manifest.id);
  if (current !== undefined)
    registerModule({
      ...current,
      ...(exported.statusItem !== undefined && { statusItem: exported.statusItem as WidgetModule["statusItem"] }),
      ...(exported.barRow !== undefined && { barRow: exported.barRow as WidgetModule["barRow"] }),
      declaredHooks: (current.declaredHooks ?? []).filter((hook) => !(EAGER_HOOKS as readonly string[]).includes(hook)),
    });
  if (typeof exported.init === "function") registerInit(manifest, exported.init as PluginInit);
  return true;
}

// Records and registers one listed row; answers how it was loaded.
async function adoptRow(row: InstalledPluginRow): Promise<"legacy" | "lazy" | "eager" | "service"> {
  const checked = validatePluginRow(row.id, row.manifest, (message) => log.warn(message));
  if (!checked.ok) throw new Error(checked.error);
  const manifest = checked.value;
  installed.set(row.id, { manifest, origin: readOrigin(row.origin) });
  if (manifest.hooks === undefined) {
    await legacyLoad(manifest);
    return "legacy";
  }
  registerLazily(manifest);
  if (!manifest.hooks.some((hook) => (EAGER_HOOKS as readonly string[]).includes(hook))) return "lazy";
  try {
    return (await loadEagerHalf(manifest)) ? "service" : "eager";
  } catch (error) {
    log.error(`plugin ${row.id}: su mitad eager no cargó: ${describeError(error)}`);
    return "lazy";
  }
}

// The SDK's notification helpers travel with this chunk; they are in place
// before any plugin's code runs.
export function installPluginNotify(target: Window = window): void {
  const host = target.__TROVANE__;
  if (host !== undefined) host.notify ??= pluginNotifyTable();
}

// Loads, one after another, the plugins whose manifest promises agent
// actions; answers their ids, loaded or not.
export async function loadPluginsWithAgentActions(): Promise<string[]> {
  const due = [...pending.values()].filter((manifest) => !fullyLoaded.has(manifest.id) && (manifest.hooks ?? []).includes("agentActions"));
  for (const manifest of due) {
    try {
      await ensurePluginLoaded(manifest.id);
    } catch (error) {
      log.error(`plugin ${manifest.id}: declara agentActions pero su bundle no cargó: ${describeError(error)}`);
    }
  }
  return due.map((manifest) => manifest.id);
}

export async function loadInstalledPlugins(): Promise<void> {
  let rows: InstalledPluginRow[];
  try {
    rows = await pluginsList();
  } catch (error) {
    log.error(`plugins: no se pudo listar los instalados: ${describeError(error)}`);
    return;
  }
  const counts = { legacy: 0, lazy: 0, eager: 0, service: 0 };
  for (const row of rows) {
    try {
      counts[await adoptRow(row)] += 1;
    } catch (error) {
      log.error(`plugin ${row.id} no cargó: ${describeError(error)}`);
    }
  }
  const lazyCount = counts.lazy + counts.eager + counts.service;
  log.info(
    `plugins: ${rows.length} instalados, ${counts.legacy + counts.eager + counts.service} importados en boot (${counts.legacy} legacy, ${counts.service} por service), ${lazyCount - counts.eager - counts.service} lazy`,
  );
}

export function installedPlugin(id: string): Installed | null {
  return installed.get(id) ?? null;
}

setInstalledPluginLookup(installedPlugin);

function unload(id: string): void {
  forgetInit(id);
  unregisterModule(id);
  textRemovals.get(id)?.();
  textRemovals.delete(id);
  styleElements.get(id)?.remove();
  styleElements.delete(id);
  pending.delete(id);
  installed.delete(id);
  components.delete(id);
  fullyLoaded.delete(id);
  inFlight.delete(id);
}

// Lists, records and registers one plugin after an install.
async function loadById(id: string, announce = true): Promise<PluginManifest> {
  const rows = await pluginsList();
  const row = rows.find((candidate) => candidate.id === id);
  if (row === undefined) fail(`instalado pero no aparece en la lista: ${id}`);
  unload(id);
  await adoptRow(row as InstalledPluginRow);
  const manifest = (installed.get(id) as Installed).manifest;
  if (announce) void emit(PLUGIN_INSTALLED, { id, version: manifest.version, source: currentLabel() }).catch(() => undefined);
  return manifest;
}

export async function installFromFolder(path: string): Promise<string> {
  const id = await pluginInstallDir(path);
  await loadById(id);
  return id;
}

export async function reloadPlugin(id: string): Promise<{ id: string; version: string }> {
  const rows = await pluginsList();
  if (!rows.some((row) => row.id === id)) {
    const ids = rows.map((row) => row.id);
    fail(`El plugin «${id}» no está instalado. Los que hay: ${ids.length > 0 ? ids.join(", ") : "ninguno"}.`);
  }
  reloadCounters.set(id, String(Number(reloadCounters.get(id) ?? "0") + 1));
  unload(id);
  const manifest = await loadById(id);
  return { id, version: manifest.version };
}

export async function uninstallPlugin(id: string): Promise<void> {
  unload(id);
  await pluginUninstall(id);
  await layoutStore().load();
  await layoutStore().mutate((layout) => purgeWidget(layout, id));
  void emit(PLUGIN_UNINSTALLED, { id, source: currentLabel() }).catch(() => undefined);
}

// Other windows' installs and removals, mirrored here.
export function listenPluginEvents(): void {
  const here = currentLabel();
  void listen<{ id: string; version?: string; source?: string }>(PLUGIN_INSTALLED, (event) => {
    const { id, version, source } = event.payload;
    if (source === here) return;
    const loaded = installed.get(id);
    if (loaded !== undefined && (version === undefined || version === loaded.manifest.version)) return;
    loadById(id, false).catch((error: unknown) => log.error(`plugin ${id}: no cargó tras un install en otra ventana: ${describeError(error)}`));
  });
  void listen<{ id: string; source?: string }>(PLUGIN_UNINSTALLED, (event) => {
    if (event.payload.source !== here) unload(event.payload.id);
  });
}

// Follows the layout's disabled widgets: a plugin's init stops while its
// widget is disabled and starts again once it is enabled.
export function watchPluginInits(): void {
  layoutStore().subscribe((layout) => {
    const disabled = new Set(layout.disabledModules ?? []);
    for (const id of [...inits.keys()]) {
      if (disabled.has(id)) stopInit(id);
      else startInit(id, layout);
    }
  });
}

// Installs the shipped plugins that are missing here or newer than the installed ones.
export async function installBundledPlugins(): Promise<void> {
  let shipped;
  try {
    shipped = await bundledPluginsList();
  } catch (error) {
    log.error(`plugins bundleados: no se pudo leer el índice: ${describeError(error)}`);
    return;
  }
  if (shipped.length === 0) return;
  let due;
  try {
    const rows = await pluginsList();
    const versions = new Map(rows.map((row) => [row.id, isRecord(row.manifest) && typeof row.manifest.version === "string" ? row.manifest.version : "0.0.0"]));
    due = shipped.filter((plugin) => !versions.has(plugin.id) || compareThreePart(plugin.version, versions.get(plugin.id) as string) > 0);
  } catch (error) {
    log.error(`plugins bundleados: no se pudo planificar: ${describeError(error)}`);
    return;
  }
  if (due.length === 0) {
    log.info(`plugins bundleados: ${shipped.length} al día`);
    return;
  }
  for (const plugin of due) {
    try {
      await pluginInstallBundled(plugin.id);
      log.info(`plugin bundleado instalado: ${plugin.id} v${plugin.version}`);
    } catch (error) {
      log.error(`plugin bundleado ${plugin.id} no se pudo instalar: ${describeError(error)}`);
    }
  }
}

// Records and registers a plugin just installed from the catalog, telling the other windows.
export function loadInstalledPlugin(id: string): Promise<PluginManifest> {
  return loadById(id);
}

setPluginHostActions({ installFromFolder, uninstallPlugin, loadInstalledPlugin });
