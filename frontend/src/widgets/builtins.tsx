// Kept as one file because it is the registry table of the 29 built-in widgets, one row each, with the loaders its rows share.
import { lazy, type ComponentType } from "react";
import type { LucideIcon } from "lucide-react";
import {
  AppWindow,
  ArrowRightLeft,
  BellRing,
  Braces,
  CalendarDays,
  Clipboard,
  ClipboardCheck,
  Cpu,
  FileSearch,
  Fuel,
  Gamepad2,
  Gauge,
  Globe,
  Grape,
  Hourglass,
  Library,
  Link,
  ListChecks,
  MonitorPlay,
  MonitorSmartphone,
  Newspaper,
  NotebookPen,
  Sigma,
  SquarePen,
  Timer,
  Webhook,
  Zap,
} from "./icons";
import { LOCALES, type Locale, type TextTable } from "../i18n";
import { firstFramePainted } from "../lib/first-frame";
import { isMainWindow } from "../lib/session";
import type { WidgetFolder, WidgetTexts } from "./folder";
import { WIDGET_NAMES } from "./names";
import { Pending } from "./Pending";
import type { AgentAction, WidgetBodyProps, WidgetModule, WidgetStore } from "./types";

// The 29 built-in widgets in registry order. Their panels arrive with their
// own features; until then each body is the "not available yet" panel, loaded
// on demand like the real bodies will be.

type MarkLoaded = (id: string) => void;

// The popover's first frame draws the panels without their bodies (a body is
// a lazy part, revealed a moment later), so there the bodies' code comes
// after that frame; other windows fetch it at once.
const bodyCodeMoment = (): Promise<void> => (isMainWindow() ? firstFramePainted() : Promise.resolve());

function lazyBody(id: string, markLoaded: MarkLoaded): ComponentType<WidgetBodyProps> {
  return lazy(() =>
    bodyCodeMoment()
      .then(() => import("./PendingChunk"))
      .then((unit) => {
        markLoaded(id);
        const Body = () => <unit.PendingBody id={id} />;
        return { default: Body };
      }),
  );
}

function folderBody(id: string, load: NonNullable<WidgetFolder["loadBody"]>, markLoaded: MarkLoaded): ComponentType<WidgetBodyProps> {
  return lazy(() =>
    bodyCodeMoment()
      .then(load)
      .then((unit) => {
        markLoaded(id);
        return unit;
      }),
  );
}

function eagerBody(id: string): ComponentType<WidgetBodyProps> {
  return () => <Pending id={id} />;
}

const Nothing = () => null;
const noService = () => undefined;

interface Row {
  id: string;
  name: string;
  english: string;
  icon: LucideIcon;
  tab: string;
  lazy: boolean;
  flags?: Partial<Omit<WidgetModule, "id" | "name" | "icon" | "category" | "Component">>;
  window?: [number, number];
  tags: string[];
  keywords: string[];
}

const ROWS: Row[] = [
  {
    id: "todo",
    name: "Pendientes",
    english: "To-do",
    icon: ClipboardCheck,
    tab: "quick",
    lazy: true,
    flags: { headerPin: true, notifications: true, init: noService, statusItem: { align: "left", Component: Nothing }, agentActions: [] },
    window: [480, 620],
    tags: ["productivity", "tasks"],
    keywords: ["pendientes", "lista", "hoy", "urgente", "todo", "to-do", "mi día", "my day"],
  },
  {
    id: "tasks",
    name: "Tareas",
    english: "Tasks",
    icon: ListChecks,
    tab: "productivity",
    lazy: true,
    flags: {
      notifications: true,
      init: noService,
      statusItem: { align: "left", Component: Nothing },
      menuActions: () => [],
      agentActions: [],
    },
    window: [480, 560],
    tags: ["productivity", "tasks"],
    keywords: ["tareas", "todo", "to-do", "pendientes", "hacer"],
  },
  {
    id: "checklists",
    name: "Checklists",
    english: "Checklists",
    icon: ClipboardCheck,
    tab: "productivity",
    lazy: true,
    flags: { agentActions: [] },
    window: [460, 640],
    tags: ["productivity", "checklist"],
    keywords: ["lista", "list", "plantilla", "template", "pasos", "steps"],
  },
  {
    id: "pomodoro",
    name: "Pomodoro",
    english: "Pomodoro",
    icon: Timer,
    tab: "focus",
    lazy: true,
    flags: { notifications: true, init: noService, agentActions: [] },
    tags: ["productivity"],
    keywords: ["foco", "focus", "concentración", "25 minutos", "descanso", "break"],
  },
  {
    id: "llmquota",
    name: "LLM Quota",
    english: "LLM Quota",
    icon: Fuel,
    tab: "quota",
    lazy: true,
    flags: { agentActions: [] },
    window: [380, 560],
    tags: ["dev", "productivity"],
    keywords: ["claude", "anthropic", "openai", "chatgpt", "codex", "cuota", "quota", "límite", "limit", "uso", "usage", "tokens"],
  },
  {
    id: "markdown",
    name: "Markdown",
    english: "Markdown",
    icon: NotebookPen,
    tab: "productivity",
    lazy: true,
    flags: { agentActions: [] },
    window: [760, 620],
    tags: ["productivity", "notes"],
    keywords: ["md", "documento", "document", "preview", "vista previa", "notas largas"],
  },
  {
    id: "launcher",
    name: "Quick Launcher",
    english: "Quick Launcher",
    icon: AppWindow,
    tab: "quick",
    lazy: false,
    flags: { platforms: ["desktop"], init: noService, statusItem: { align: "right", Component: Nothing }, agentActions: [] },
    tags: ["productivity", "system"],
    keywords: [
      "timer",
      "temporizador",
      "keep awake",
      "cafeína",
      "cafeina",
      "no dormir",
      "despierta",
      "apps",
      "aplicaciones",
      "lanzador",
      "abrir app",
      "open app",
    ],
  },
  {
    id: "actions",
    name: "Automatizaciones",
    english: "Actions",
    icon: Zap,
    tab: "dev",
    lazy: true,
    flags: { platforms: ["desktop"], agentActions: [], mcp: "disabled" },
    tags: ["productivity"],
    keywords: ["scripts", "script", "comandos", "commands", "shell", "terminal", "automatizar", "automate", "bash", "powershell"],
  },
  {
    id: "note",
    name: "Quick Note",
    english: "Quick Note",
    icon: SquarePen,
    tab: "quick",
    lazy: false,
    flags: { headerUndo: true, init: noService, menuActions: () => [], agentActions: [] },
    window: [520, 600],
    tags: ["productivity", "notes"],
    keywords: ["nota", "notas", "notes", "sticky", "post-it", "apuntes"],
  },
  {
    id: "countdown",
    name: "Countdown",
    english: "Countdown",
    icon: Hourglass,
    tab: "focus",
    lazy: true,
    flags: {
      notifications: true,
      init: noService,
      agentActions: [],
    },
    window: [420, 560],
    tags: ["productivity"],
    keywords: ["cuenta regresiva", "faltan", "dias", "días", "days until", "evento", "deadline", "fecha límite"],
  },
  {
    id: "timer",
    name: "Timer",
    english: "Timer",
    icon: Timer,
    tab: "focus",
    lazy: true,
    flags: { platforms: ["desktop"], undoable: false },
    tags: ["productivity"],
    keywords: ["timer", "temporizador", "cronómetro", "cronometro", "stopwatch", "vueltas", "laps", "minutos"],
  },
  {
    id: "alarms",
    name: "Alarmas",
    english: "Alarms",
    icon: BellRing,
    tab: "focus",
    lazy: true,
    flags: { notifications: true, init: noService, initWhileDisabled: true, agentActions: [] },
    tags: ["productivity"],
    keywords: ["alarma", "alarm", "despertador", "recordatorio", "reminder", "avisar", "aviso", "hora"],
  },
  {
    id: "calc",
    name: "Math",
    english: "Math",
    icon: Sigma,
    tab: "math",
    lazy: true,
    flags: { HeaderActions: Nothing, agentActions: [] },
    window: [620, 560],
    tags: ["productivity"],
    keywords: ["planilla", "spreadsheet", "excel", "hoja", "sheet", "csv", "calculadora", "calculator", "sumar", "formulas", "fórmulas"],
  },
  {
    id: "converter",
    name: "Converter",
    english: "Converter",
    icon: ArrowRightLeft,
    tab: "math",
    lazy: true,
    flags: { agentActions: [] },
    tags: ["productivity", "dev"],
    keywords: ["unidades", "units", "convertir", "convert", "conversor", "metros", "kilos", "celsius", "temperatura", "bytes"],
  },
  {
    id: "library",
    name: "Library",
    english: "Library",
    icon: Library,
    tab: "saved",
    lazy: true,
    flags: { HeaderActions: Nothing, agentActions: [] },
    window: [760, 560],
    tags: ["dev", "productivity"],
    keywords: ["snippets", "snippet", "prompts", "prompt", "plantillas", "templates", "textos", "respuestas"],
  },
  {
    id: "quicklinks",
    name: "Quick Links",
    english: "Quick Links",
    icon: Link,
    tab: "saved",
    lazy: true,
    flags: { agentActions: [] },
    tags: ["productivity"],
    keywords: ["links", "enlaces", "bookmarks", "favoritos", "marcadores", "url", "urls"],
  },
  {
    id: "devtools",
    name: "Dev tools",
    english: "Dev tools",
    icon: Braces,
    tab: "dev",
    lazy: true,
    flags: { agentActions: [] },
    window: [640, 620],
    tags: ["dev"],
    keywords: [
      "json",
      "jwt",
      "regex",
      "base64",
      "hash",
      "md5",
      "sha256",
      "uuid",
      "ulid",
      "nanoid",
      "epoch",
      "timestamp",
      "unix",
      "prettify",
      "minify",
      "encode",
      "decode",
      "svg",
      "x509",
      "certificado",
      "certificate",
    ],
  },
  {
    id: "apitool",
    name: "API",
    english: "API",
    icon: Webhook,
    tab: "dev",
    lazy: true,
    flags: { agentActions: [], mcp: "disabled" },
    window: [520, 680],
    tags: ["dev", "api"],
    keywords: ["http", "rest", "request", "curl", "postman", "endpoint", "get", "post", "webhook"],
  },
  {
    id: "fileinfo",
    name: "File Info",
    english: "File Info",
    icon: FileSearch,
    tab: "dev",
    lazy: true,
    flags: { platforms: ["desktop"], agentActions: [], mcp: "disabled" },
    tags: ["dev", "system"],
    keywords: ["archivo", "file", "checksum", "sha256", "md5", "hash", "tamaño", "size", "metadatos", "metadata"],
  },
  {
    id: "clipboard",
    name: "Portapapeles",
    english: "Clipboard",
    icon: Clipboard,
    tab: "share",
    lazy: true,
    flags: { platforms: ["desktop"], init: noService, agentActions: [], mcp: "disabled" },
    tags: ["productivity", "system"],
    keywords: ["portapapeles", "copiar", "copy", "paste", "pegar", "historial", "history"],
  },
  {
    id: "sysinfo",
    name: "CPU",
    english: "CPU",
    icon: Cpu,
    tab: "info",
    lazy: true,
    flags: { platforms: ["desktop"], agentActions: [] },
    window: [460, 760],
    tags: ["system"],
    keywords: ["cpu", "ram", "memoria", "memory", "gpu", "procesador", "rendimiento", "performance", "vram"],
  },
  {
    id: "sitemon",
    name: "Website Monitor",
    english: "Website Monitor",
    icon: Globe,
    tab: "info",
    lazy: true,
    flags: { platforms: ["desktop"], notifications: true, init: noService },
    window: [460, 520],
    tags: ["dev", "system"],
    keywords: ["uptime", "ping", "caído", "caido", "down", "website", "sitio", "monitor", "status"],
  },
  {
    id: "calendar",
    name: "Calendario",
    english: "Calendar",
    icon: CalendarDays,
    tab: "calendar",
    lazy: true,
    flags: { agentActions: [] },
    window: [480, 620],
    tags: ["productivity"],
    keywords: ["calendario", "agenda", "fecha", "date", "mes", "month", "eventos", "events", "ics"],
  },
  {
    id: "metrics",
    name: "Metrics",
    english: "Metrics",
    icon: Gauge,
    tab: "dashboards",
    lazy: true,
    flags: { multiInstance: true, onInstanceRenamed: () => undefined, onInstanceRemoved: () => undefined },
    tags: ["business", "productivity"],
    keywords: ["dashboard", "kpi", "métricas", "gráfico", "chart", "ventas", "analytics"],
  },
  {
    id: "news",
    name: "News",
    english: "News",
    icon: Newspaper,
    tab: "dashboards",
    lazy: true,
    flags: { multiInstance: true, notifications: true, init: noService, onInstanceRenamed: () => undefined, onInstanceRemoved: () => undefined },
    tags: ["media"],
    keywords: ["rss", "feed", "feeds", "noticias", "atom", "blog"],
  },
  {
    id: "media",
    name: "Media",
    english: "Media",
    icon: MonitorPlay,
    tab: "media",
    lazy: true,
    flags: { mcp: "disabled" },
    window: [900, 560],
    tags: ["media"],
    keywords: ["video", "youtube", "mp4", "reproductor", "player", "película", "pelicula"],
  },
  {
    id: "sendto",
    name: "Enviar a otra compu",
    english: "Send to another computer",
    icon: MonitorSmartphone,
    tab: "share",
    lazy: true,
    flags: { platforms: ["desktop"], agentActions: [], mcp: "blocked" },
    tags: ["productivity", "system"],
    keywords: ["lan", "airdrop", "enviar", "send", "compartir", "share", "archivos", "files", "otra compu", "another computer", "red local"],
  },
  {
    id: "dino",
    name: "Dino",
    english: "Dino",
    icon: Gamepad2,
    tab: "games",
    lazy: true,
    flags: { undoable: false },
    tags: ["fun", "games"],
    keywords: ["juego", "game", "dinosaurio", "chrome", "saltar"],
  },
  {
    id: "snake",
    name: "Snake",
    english: "Snake",
    icon: Grape,
    tab: "games",
    lazy: true,
    flags: { undoable: false },
    tags: ["fun", "games"],
    keywords: ["juego", "game", "víbora", "vibora", "serpiente"],
  },
];

// The stores each widget keeps its data in; the widgets without any have no
// data to back up.
const profile = (...names: string[]): WidgetStore[] => names.map((name) => ({ name }));
const STORES: Record<string, WidgetStore[]> = {
  todo: profile("todo.data"),
  tasks: profile("tasks.data", "tasks.config"),
  checklists: profile("checklists.data"),
  pomodoro: profile("pomodoro.data", "pomodoro.view"),
  llmquota: profile("llmquota.data"),
  markdown: profile("markdown.data", "markdown.view"),
  launcher: profile("launcher.config"),
  actions: profile("actions", "actions.history"),
  note: profile("note.data", "note.view", "note.stickies"),
  countdown: profile("countdown.data", "countdown.alarms"),
  timer: profile("timer.data"),
  alarms: [
    { name: "alarms.data", scope: "global" },
    { name: "alarms.config", scope: "global" },
  ],
  calc: profile("calc.data"),
  converter: profile("converter.data"),
  library: profile("library.data", "library.view"),
  quicklinks: profile("quicklinks.data", "quicklinks.view"),
  apitool: profile("apitool.data"),
  fileinfo: profile("fileinfo.data"),
  clipboard: profile("clipboard.config", "clipboard.view"),
  sitemon: profile("sitemon.data", "sitemon.config"),
  calendar: profile("calendar.data"),
  metrics: [{ name: "metrics", perInstance: true }],
  news: [{ name: "news", perInstance: true }],
  media: profile("media.data", "media.view", "media.config"),
  sendto: profile("sendto"),
  dino: profile("dino.data"),
  snake: profile("snake.data"),
};

// Library and media declare a window body of their own.
const OWN_WINDOW_BODY = new Set(["library", "media"]);
const WINDOW_TITLE_KEYS: Record<string, string> = { sysinfo: "sysinfo.windowTitle" };

function folderOf(folders: readonly WidgetFolder[], id: string): WidgetFolder | undefined {
  return folders.find((folder) => folder.id === id);
}

function bodyOf(row: Row, folder: WidgetFolder | undefined, markLoaded: MarkLoaded): ComponentType<WidgetBodyProps> {
  if (row.lazy) return folder?.loadBody ? folderBody(row.id, folder.loadBody, markLoaded) : lazyBody(row.id, markLoaded);
  return folder?.Body ?? eagerBody(row.id);
}

// The actions arrive with their chunk; until then the record declares them,
// so the agent's calls load them first and the menus already offer them.
function lazyActions(module: WidgetModule, load: () => Promise<AgentAction[]>): void {
  delete module.agentActions;
  module.declaredHooks = [...(module.declaredHooks ?? []), "agentActions"];
  let loading: Promise<void> | null = null;
  module.ensureLoaded = () =>
    (loading ??= load().then(
      (actions) => {
        module.agentActions = actions;
        delete module.ensureLoaded;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
}

// The rows as records; a row with a widget folder takes the folder's body and
// fields in place of the placeholder's.
export function builtinModules(markLoaded: MarkLoaded, folders: readonly WidgetFolder[] = []): WidgetModule[] {
  return ROWS.map((row) => {
    const folder = folderOf(folders, row.id);
    const Component = bodyOf(row, folder, markLoaded);
    const module: WidgetModule = {
      id: row.id,
      name: row.name,
      nameKey: `${row.id}.name`,
      icon: row.icon,
      category: row.tab,
      tags: row.tags,
      keywords: row.keywords,
      lazy: row.lazy,
      Component,
      ...(STORES[row.id] ? { stores: STORES[row.id] } : {}),
      ...row.flags,
      ...folder?.module,
    };
    if (folder?.loadActions) lazyActions(module, folder.loadActions);
    if (row.window) {
      const [width, height] = row.window;
      module.window = { width, height };
      if (WINDOW_TITLE_KEYS[row.id]) module.window.titleKey = WINDOW_TITLE_KEYS[row.id];
      if (folder?.loadWindow) module.window.Component = folderBody(row.id, folder.loadWindow, markLoaded);
      else if (OWN_WINDOW_BODY.has(row.id)) module.window.Component = row.lazy ? bodyOf(row, folder, markLoaded) : Component;
    }
    return module;
  });
}

function mergeTexts(base: WidgetTexts, more: Partial<Record<Locale, TextTable>> & { es: TextTable; en: TextTable }): WidgetTexts {
  const merged: WidgetTexts = { ...base, es: { ...base.es, ...more.es }, en: { ...base.en, ...more.en } };
  for (const code of LOCALES) if (code !== "es" && code !== "en" && more[code] !== undefined) merged[code] = { ...base[code], ...more[code] };
  return merged;
}

// The row's names in every language.
function rowNames(row: Row): WidgetTexts {
  const texts: WidgetTexts = { es: { name: row.name }, en: { name: row.english } };
  const names = WIDGET_NAMES[row.id];
  if (names !== undefined) for (const [code, name] of Object.entries(names) as [Locale, string][]) texts[code] = { name };
  return texts;
}

// Each built-in's own namespace; only the names exist until its panel does.
export function builtinTexts(folders: readonly WidgetFolder[] = []): [string, WidgetTexts][] {
  const texts = ROWS.map((row): [string, WidgetTexts] => [row.id, rowNames(row)]);
  const extra: Record<string, { es: TextTable; en: TextTable }> = {};
  for (const entry of texts) {
    for (const more of [extra[entry[0]], folderOf(folders, entry[0])?.texts]) {
      if (more) entry[1] = mergeTexts(entry[1], more);
    }
  }
  texts.push([
    "games",
    {
      es: { score: "Puntaje", best: "Récord" },
      en: { score: "Score", best: "Best" },
      pt: { score: "Pontuação", best: "Recorde" },
      fr: { score: "Score", best: "Record" },
      de: { score: "Punkte", best: "Rekord" },
      ja: { score: "スコア", best: "ベスト" },
    },
  ]);
  return texts;
}

// The namespaces whose folder keeps its texts in chunks of their own: each
// loader answers one language of the whole namespace, the row's names and
// extras under the folder's texts.
export function builtinLazyTexts(folders: readonly WidgetFolder[] = []): [string, (code: Locale) => Promise<TextTable | undefined>][] {
  const eager = new Map(builtinTexts(folders));
  return folders.flatMap((folder): [string, (code: Locale) => Promise<TextTable | undefined>][] => {
    const load = folder.loadTexts;
    const base = eager.get(folder.id);
    if (!load || !base) return [];
    return [
      [
        folder.id,
        (code) =>
          load(code).then((texts) => {
            const own = base[code];
            return own === undefined ? texts : { ...own, ...texts };
          }),
      ],
    ];
  });
}
