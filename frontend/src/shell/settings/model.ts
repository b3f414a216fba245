import { addOrRemoveMany, dropInOrder, isEnabled, savedOrder, userTabs, widgetsOfTab, type Layout } from "../../widgets/layout";
import type { LucideIcon } from "lucide-react";
import { BUILTIN_TABS, builtinTab, dashboardIcon } from "../../widgets/spaces";
import type { WidgetModule } from "../../widgets/types";
import type { AppConfig, Surface, Theme, UiScale } from "../../records/app-config";
import { textOfLanguageMap, type Locale } from "../../i18n";

// The settings view's rules: panes, the search over every setting, the
// catalog address rule, the shortcut recorder's apply step and the record
// writes of the appearance and layout controls.

export type PaneId = "catalog" | "layout" | "launcher" | "prefs" | "advanced" | "app";

export const PANES: readonly { id: PaneId; labelKey: string }[] = [
  { id: "catalog", labelKey: "settings.nav.catalog" },
  { id: "layout", labelKey: "settings.nav.layout" },
  { id: "launcher", labelKey: "settings.nav.launcher" },
  { id: "prefs", labelKey: "settings.nav.prefs" },
  { id: "advanced", labelKey: "settings.nav.advanced" },
  { id: "app", labelKey: "settings.nav.app" },
];

export const FIRST_PANE: PaneId = "catalog";

export function isPaneId(value: unknown): value is PaneId {
  return PANES.some((pane) => pane.id === value);
}

export type EntryOnly = "macos" | "windows" | "desktop";

export interface SearchEntry {
  id: string;
  pane: PaneId;
  labelKey: string;
  keywords: readonly string[];
  only?: EntryOnly;
}

const entry = (id: string, pane: PaneId, labelKey: string, keywords: string, only?: EntryOnly): SearchEntry => ({
  id,
  pane,
  labelKey,
  keywords: keywords.split(", "),
  ...(only ? { only } : {}),
});

export const SEARCH_ENTRIES: readonly SearchEntry[] = [
  entry("catalog", "catalog", "settings.catalog", "catalogo, catalog, widgets, instalar, install, tienda, store"),
  entry("plugin-autoupdate", "catalog", "settings.pluginAutoUpdate", "auto, update, actualizacion, automatica, widgets, plugins"),
  entry("installed-plugins", "catalog", "settings.plugins.title", "instalados, installed, desinstalar, uninstall, borrar, plugins, widgets"),
  entry("catalog-sources", "catalog", "settings.catalogs.title", "fuentes, sources, url, catalogos, privado, private, empresa, local"),
  entry("catalog-local-install", "catalog", "settings.catalogs.localTitle", "local, carpeta, folder, dev, manifest, instalar, install, sideload, ruta, path"),
  entry(
    "tabs-widgets",
    "layout",
    "settings.tabsWidgets",
    "orden, ordenar, order, reorder, tabs, pestanas, solapas, widgets, habilitar, enable, deshabilitar, disable, ocultar, hide, mover",
  ),
  entry("launcher-apps", "launcher", "settings.launcherApps", "apps, aplicaciones, launcher, lanzador, accesos, tiles, abrir"),
  entry("widgets-monitor", "launcher", "settings.widgets.title", "monitor, diagnostico, diagnostics, recargar, reload, instancias, memoria"),
  entry("appearance", "prefs", "settings.appearance.title", "apariencia, appearance, tema, theme, oscuro, dark, claro, light, color"),
  entry(
    "transparency",
    "prefs",
    "settings.appearance.surface",
    "transparencia, transparency, opaco, solido, solid, blur, vibrancy, fondo, vidrio, glass, esmerilado, frosted, superficie, surface, slider, deslizador",
  ),
  entry("accent", "prefs", "settings.appearance.accent", "color, acento, accent, rojo, red, azul, blue, tema, theme"),
  entry(
    "ui-scale",
    "prefs",
    "settings.appearance.scale",
    "tamaño, tamano, letra, fuente, font, size, zoom, escala, scale, densidad, density, grande, chico, accesibilidad, accessibility",
  ),
  entry("search-bar", "prefs", "settings.showSearchBar", "buscador, busqueda, search, barra, bar, siempre, visible, cmdk, paleta"),
  entry("widget-collapse", "prefs", "settings.disableWidgetCollapse", "contraer, colapsar, collapse, plegar, chevron, widget, header, titulo"),
  entry("right-edge", "prefs", "settings.disableRightEdge", "barra, derecha, right, edge, borde, dock, lateral"),
  entry("dock-at-launch", "prefs", "settings.dockAtLaunch", "dock, arranque, inicio, arrancar, launch, startup, barra, derecha"),
  entry(
    "tray-right",
    "prefs",
    "settings.trayRightAligned",
    "notch, muesca, icono, ícono, tray, menu bar, barra de menu, barra de menú, tapado, invisible, derecha, right",
    "macos",
  ),
  entry("startup", "prefs", "settings.startup", "inicio, arranque, arrancar, login, startup, autostart, boot"),
  entry("logging", "prefs", "settings.logging", "log, logs, registro, diagnostico, debug, archivo, carpeta"),
  entry("app-switcher", "prefs", "settings.appSwitcher", "alt, tab, alt+tab, cmd, command, conmutador, switcher, cambiar, apps, dock, ocultar"),
  entry("taskbar", "prefs", "settings.taskbar", "barra, tareas, taskbar, minimizar, ventana, windows", "windows"),
  entry("language", "prefs", "settings.language", "idioma, language, espanol, spanish, ingles, english, lenguaje, traduccion"),
  entry("tempUnit", "prefs", "settings.tempUnit", "temperatura, temperature, celsius, fahrenheit, grados, degrees, unidad, unit, clima"),
  entry("hotkey", "prefs", "settings.hotkey.label", "atajo, shortcut, hotkey, tecla, teclado, keyboard, combinacion, abrir"),
  entry(
    "libraryHotkey",
    "prefs",
    "settings.libraryHotkey.label",
    "atajo, shortcut, hotkey, library, biblioteca, snippet, snippets, prompt, prompts, texto, textos, paleta, palette, pegar, paste",
  ),
  entry(
    "noteHotkey",
    "prefs",
    "settings.noteHotkey.label",
    "atajo, shortcut, hotkey, nota, notas, note, notes, quick, anotar, escribir, write, captura, capture",
  ),
  entry("notifications", "prefs", "settings.notifications.title", "notificaciones, notifications, avisos, alertas, permiso, permission, sonido"),
  entry(
    "notifications-widgets",
    "prefs",
    "settings.notifications.widgets",
    "notifican, notifying, por widget, silenciar, mute, avisos, widgets, apagar, activar",
  ),
  entry(
    "notifications-history",
    "prefs",
    "settings.notifications.history",
    "registro, log, historial, history, vaciar, clear, borrar, delete, avisos, notificaciones, privacidad, privacy",
  ),
  entry(
    "presentation",
    "prefs",
    "settings.presentation.title",
    "presentacion, presentation, demo, compartir pantalla, screen share, sharing, reunion, meeting, bloquea, blocking, tarjeta, card, alarma, alarm, molestar, interrupt, zoom, meet",
  ),
  entry(
    "presentation-autodetect",
    "prefs",
    "settings.presentation.autoDetect",
    "automatico, automatic, auto, pantalla completa, full screen, fullscreen, detectar, detect, presentacion, presentation",
  ),
  entry("experimental", "advanced", "settings.experimental.title", "experimental, beta, labs, opt-in", "macos"),
  entry("icloud", "advanced", "settings.icloud.title", "icloud, backup, respaldo, copia, sync, sincronizar, restaurar, restore, nube, cloud", "macos"),
  entry("icloud-autosync", "advanced", "settings.icloud.autoSync", "auto, automatico, sync, sincronizar, sincronizacion, icloud, continuo, automatic", "macos"),
  entry("mcp", "advanced", "settings.mcp.title", "agente, agent, mcp, claude, ia, ai, token, puerto, port, servidor, server, automatizar", "desktop"),
  entry("mcp-widgets", "advanced", "settings.mcp.widgets", "agente, agent, mcp, visibilidad, visibility, widgets, permitir", "desktop"),
  entry(
    "mcp-anyhost",
    "advanced",
    "settings.mcp.allowAnyHost",
    "host, origin, hostname, proxy, localhost, 127.0.0.1, avanzado, advanced, conexion, no conecta, agente, mcp",
    "desktop",
  ),
  entry(
    "syscheck",
    "app",
    "settings.syscheck.title",
    "estado, status, diagnostico, diagnostics, permisos, permissions, no funciona, not working, falla, problema, problem, sistema, system, atajo, shortcut, icloud, notificaciones, notifications",
    "desktop",
  ),
  entry("telemetry", "app", "settings.telemetry.title", "telemetria, telemetry, analiticas, analytics, privacidad, privacy, datos"),
  entry("usage", "app", "usage.title", "uso, usage, estadisticas, stats, aperturas, actividad"),
  entry("onboarding", "app", "settings.reopenOnboarding", "onboarding, bienvenida, welcome, tour, guia, primer, recomendaciones"),
  entry("terms", "app", "terms.view", "terminos, terms, condiciones, legal, licencia, privacidad"),
  entry("support", "app", "support.title", "soporte, support, ayuda, help, contacto, bug, problema, feature, mail"),
  entry("updates", "app", "settings.updates.title", "actualizar, update, version, nueva, upgrade, descargar"),
  entry("app-autoupdate", "app", "settings.autoUpdate", "auto, automatica, automatico, automatically, actualizar, update, sola, reiniciar, restart, version"),
  entry("apoyo", "app", "settings.apoyo.title", "apoyar, apoyo, donar, support, donate, sponsor, coffee, cafe, stripe"),
  entry("reset", "app", "reset.title", "reset, borrar, resetear, fabrica, factory, limpiar, empezar, cero"),
];

export interface PlatformFacts {
  isMacos: boolean;
  isWindows: boolean;
  formFactor: string;
}

export function offeredEntries(entries: readonly SearchEntry[], facts: PlatformFacts): SearchEntry[] {
  return entries.filter(
    (e) => e.only === undefined || (e.only === "macos" ? facts.isMacos : e.only === "windows" ? facts.isWindows : facts.formFactor === "desktop"),
  );
}

export function paneOfSetting(id: string): PaneId | null {
  return SEARCH_ENTRIES.find((e) => e.id === id)?.pane ?? null;
}

// Lower case without accents: "Fondo" and "fondó" both read "fondo".
export function normalise(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
}

export interface SearchHit {
  entry: SearchEntry;
  label: string;
  score: number;
}

// 3: the label starts with the query; 2: the label holds it or a keyword is
// it; 1: a keyword holds it. Highest first, index order among equals.
export function searchSettings(query: string, entries: readonly SearchEntry[], label: (key: string) => string): SearchHit[] {
  const wanted = normalise(query.trim());
  if (wanted === "") return [];
  const hits: SearchHit[] = [];
  for (const e of entries) {
    const text = label(e.labelKey);
    const name = normalise(text);
    const words = e.keywords.map(normalise);
    const score = name.startsWith(wanted) ? 3 : name.includes(wanted) || words.includes(wanted) ? 2 : words.some((w) => w.includes(wanted)) ? 1 : 0;
    if (score > 0) hits.push({ entry: e, label: text, score });
  }
  // Array.prototype.sort is stable.
  return hits.sort((a, b) => b.score - a.score);
}

// The highlighted hit after Down (+1) or Up (-1), cyclically; -1 without hits.
export function stepHighlight(current: number, count: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0) return step === 1 ? 0 : count - 1;
  return (current + step + count) % count;
}

// ---- installed plugins -------------------------------------------------------

// A row of the installed list: the manifest's name (per language, its text
// along the interface language's chain), else the plugin's id.
export function installedPluginLabel(id: string, manifest: unknown, locale: Locale): { name: string; version: string | null } {
  const fields = typeof manifest === "object" && manifest !== null ? (manifest as Record<string, unknown>) : {};
  const given = fields.name;
  const named = typeof given === "object" && given !== null ? textOfLanguageMap(given as Partial<Record<string, string>>, locale) : given;
  return {
    name: typeof named === "string" && named.trim() !== "" ? named : id,
    version: typeof fields.version === "string" ? fields.version : null,
  };
}

// ---- catalog addresses -------------------------------------------------------

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "::1", "[::1]"]);

// https anywhere; http only on this machine.
export function isCatalogUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol === "https:") return url.hostname !== "";
  return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname.toLowerCase());
}

export type CatalogAddOutcome =
  | { kind: "blank" }
  | { kind: "invalid" }
  | { kind: "dup" }
  | { kind: "unreachable" }
  | { kind: "empty" }
  | { kind: "ok"; url: string; count: number }
  // No catalog check in this build: kept without one.
  | { kind: "unchecked"; url: string };

function sameAddress(a: string, b: string): boolean {
  if (a === b) return true;
  try {
    return new URL(a).href === new URL(b).href;
  } catch {
    return false;
  }
}

// `check` answers how many valid entries the address's catalog holds, null
// when it gave none; it is null itself where no catalog check exists.
export async function addCatalogUrl(
  text: string,
  list: readonly string[],
  check: ((url: string) => Promise<number | null>) | null,
): Promise<CatalogAddOutcome> {
  const url = text.trim();
  if (url === "") return { kind: "blank" };
  if (!isCatalogUrl(url)) return { kind: "invalid" };
  if (list.some((known) => sameAddress(known, url))) return { kind: "dup" };
  if (check === null) return { kind: "unchecked", url };
  let count: number | null;
  try {
    count = await check(url);
  } catch {
    return { kind: "unreachable" };
  }
  if (count === null) return { kind: "unreachable" };
  if (count <= 0) return { kind: "empty" };
  return { kind: "ok", url, count };
}

// ---- shortcuts ---------------------------------------------------------------

export interface ShortcutDeps {
  register: (shortcut: string) => Promise<void>;
  // Stores the shortcut; rejects when it could not be saved.
  store: (shortcut: string) => Promise<void>;
}

export type ShortcutOutcome = "same" | "applied" | "failed";

// Registers the new shortcut, then stores it. When either step fails the
// previous one is registered again (a failure of that is ignored) and the
// record keeps it.
export async function applyShortcut(next: string, current: string, deps: ShortcutDeps): Promise<ShortcutOutcome> {
  if (next === current) return "same";
  try {
    await deps.register(next);
    await deps.store(next);
    return "applied";
  } catch {
    await deps.register(current).catch(() => undefined);
    return "failed";
  }
}

// ---- appearance writes -------------------------------------------------------

type Config = AppConfig;

function without<K extends string>(config: Config, ...keys: K[]): Config {
  const next: Config = { ...config };
  for (const key of keys) delete next[key];
  return next;
}

export function withTheme(config: Config, theme: Theme | null): Config {
  return theme === null ? without(config, "theme") : { ...config, theme };
}

export function withAccent(config: Config, accent: "blue" | "red"): Config {
  return accent === "blue" ? without(config, "accent") : { ...config, accent };
}

// A chosen surface replaces the old opaque flag and the transparency.
export function withSurface(config: Config, surface: Surface): Config {
  return { ...without(config, "opaque", "transparency"), surface };
}

export const TRANSPARENCY_STEP = 0.05;

export function snapTransparency(value: number): number {
  const clamped = Math.min(1, Math.max(0, value));
  return Math.round(Math.round(clamped / TRANSPARENCY_STEP) * TRANSPARENCY_STEP * 100) / 100;
}

// The preset 0.5 is the absence of the key.
export function withTransparency(config: Config, value: number): Config {
  const snapped = snapTransparency(value);
  return snapped === 0.5 ? without(config, "transparency") : { ...config, transparency: snapped };
}

export const UI_SCALE_CHOICES: readonly { value: UiScale; labelKey: string }[] = [
  { value: 0.9, labelKey: "settings.appearance.scale0_9" },
  { value: 1, labelKey: "settings.appearance.scale1" },
  { value: 1.1, labelKey: "settings.appearance.scale1_1" },
  { value: 1.25, labelKey: "settings.appearance.scale1_25" },
];

export function withUiScale(config: Config, scale: UiScale): Config {
  return scale === 1 ? without(config, "uiScale") : { ...config, uiScale: scale };
}

// ---- tabs and widgets --------------------------------------------------------

type Module = Pick<WidgetModule, "id" | "category" | "multiInstance">;

export interface LayoutGroup<M extends Module> {
  tab: string;
  builtin: boolean;
  space: string;
  Icon: LucideIcon;
  widgets: M[];
  hidden: boolean;
}

export function builtinTabOrder(layout: Layout): string[] {
  return savedOrder(
    layout.tabOrder,
    BUILTIN_TABS.map((tab) => tab.id),
  );
}

// The built-in tabs in the saved order, then the user's tabs; tabs without
// widgets are left out.
export function layoutGroups<M extends Module>(layout: Layout, modules: readonly M[]): LayoutGroup<M>[] {
  const hiddenTabs = layout.hiddenTabs ?? [];
  const hiddenSpaces = layout.hiddenSpaces ?? [];
  const builtins = builtinTabOrder(layout).map((tab) => ({ tab, builtin: true, space: builtinTab(tab)!.space as string, Icon: builtinTab(tab)!.icon }));
  const users = userTabs(layout).map((user) => ({ tab: user.name, builtin: false, space: user.space, Icon: dashboardIcon(user.icon) }));
  return [...builtins, ...users]
    .map((group) => ({
      ...group,
      widgets: widgetsOfTab(layout, modules, group.tab),
      hidden: hiddenTabs.includes(group.tab) || hiddenSpaces.includes(group.space),
    }))
    .filter((group) => group.widgets.length > 0);
}

export type TriState = "all" | "none" | "some";

export function enabledState(layout: Layout, ids: readonly string[]): TriState {
  const on = ids.filter((id) => isEnabled(layout, id)).length;
  return on === ids.length ? "all" : on === 0 ? "none" : "some";
}

export function withEnabled(layout: Layout, ids: readonly string[], enabled: boolean): Layout {
  return { ...layout, disabledModules: addOrRemoveMany(layout.disabledModules, ids, !enabled) };
}

// Dropping `id` on `over` lands before it when moved up, after it when moved down.
export function dropped(order: readonly string[], id: string, over: string): string[] {
  return dropInOrder(order, id, over, order.indexOf(id) < order.indexOf(over));
}

export function withTabDropped(layout: Layout, id: string, over: string): Layout {
  return { ...layout, tabOrder: dropped(builtinTabOrder(layout), id, over) };
}

// A widget moves only among the widgets of its own tab.
export function withWidgetDropped<M extends Module>(layout: Layout, modules: readonly M[], tab: string, id: string, over: string): Layout {
  const ids = widgetsOfTab(layout, modules, tab).map((m) => m.id);
  if (!ids.includes(id) || !ids.includes(over)) return layout;
  return { ...layout, widgetOrder: { ...layout.widgetOrder, [tab]: dropped(ids, id, over) } };
}

// The process memory as the widget monitor shows it: whole megabytes, from
// 1024 MB on gigabytes with two decimals; "—" when unknown.
export function memoryLabel(bytes: number | null): string {
  if (bytes === null || !Number.isFinite(bytes) || bytes < 0) return "—";
  const megabytes = bytes / 1024 / 1024;
  if (Math.round(megabytes) >= 1024) return `${(megabytes / 1024).toFixed(2)} GB`;
  return `${Math.round(megabytes)} MB`;
}
