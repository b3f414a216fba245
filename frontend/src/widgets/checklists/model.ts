import { matchReference } from "../agent/args";
// Reusable checklists: the book of lists, templates, reminder times found in
// an item's text, the plan of an apply and the Markdown copy.

export interface ReminderLink {
  kind: "reminder";
  hour: number;
  minute: number;
}

export interface Run {
  alarmId: string;
  appliedAt: number;
  firesAt: number;
}

export interface Line {
  id: string;
  kind: "section" | "item";
  text: string;
  checked: boolean;
  link?: ReminderLink;
  run?: Run;
}

export interface Checklist {
  id: string;
  name: string;
  lines: Line[];
  createdAt: number;
  updatedAt: number;
  taskId?: string;
}

export interface TemplateLine {
  kind: "section" | "item";
  text: string;
  link?: ReminderLink;
}

export interface Template {
  key: string;
  name: string;
  lines: TemplateLine[];
}

export interface Book {
  version: 1;
  lists: Checklist[];
  activeId: string | null;
  customTemplates: Template[];
}

export const DEFAULT_BOOK: Book = { version: 1, lists: [], activeId: null, customTemplates: [] };

const reminder = (hour: number, minute: number): ReminderLink => ({ kind: "reminder", hour, minute });
const section = (text: string): TemplateLine => ({ kind: "section", text });
const item = (text: string, link?: ReminderLink): TemplateLine => (link ? { kind: "item", text, link } : { kind: "item", text });

export const BUILTIN_TEMPLATES: readonly Template[] = [
  { key: "blank", name: "En blanco", lines: [] },
  {
    key: "pr",
    name: "Pull Request",
    lines: [
      section("Antes de pedir review"),
      item("La branch está al día con main"),
      item("Tests y typecheck pasan localmente"),
      item("Sin console.log ni código comentado"),
      item("Self-review del diff completo"),
      section("Descripción"),
      item("Título claro + link al issue/ticket"),
      item("Qué cambia y por qué, en el cuerpo"),
      item("Screenshots si hay cambios de UI"),
    ],
  },
  {
    key: "deploy",
    name: "Deploy a producción",
    lines: [
      section("Pre-deploy"),
      item("CI verde en main"),
      item("Migraciones de DB revisadas"),
      item("Variables de entorno actualizadas"),
      item("Plan de rollback definido"),
      section("Post-deploy"),
      item("Smoke test de los flujos críticos"),
      item("Logs y métricas sin errores nuevos"),
      item("Avisar al equipo en el canal"),
    ],
  },
  {
    key: "onboarding",
    name: "Onboarding de dev",
    lines: [
      section("Accesos"),
      item("Cuenta de GitHub agregada a la org"),
      item("Acceso a Slack / calendario / drive"),
      item("Credenciales de los entornos"),
      section("Entorno local"),
      item("Repo clonado y corriendo"),
      item("Dependencias instaladas"),
      item("Tests locales pasan"),
      section("Contexto"),
      item("Leyó el README / docs de arquitectura"),
      item("Primera tarea asignada"),
    ],
  },
  { key: "daily", name: "Daily prep", lines: [item("Qué hice ayer"), item("Qué voy a hacer hoy"), item("Bloqueos / dependencias")] },
  {
    key: "trip",
    name: "Día de viaje",
    lines: [
      section("Antes de salir"),
      item("Salir de casa 07:00", reminder(7, 0)),
      item("Check-in online"),
      item("Documentos y cargador en la mochila"),
      section("En el viaje"),
      item("Estar en el aeropuerto 09:00", reminder(9, 0)),
      item("Embarque 10:30", reminder(10, 30)),
      section("Al llegar"),
      item("Avisar que llegué"),
      item("Confirmar la vuelta"),
    ],
  },
];

export const BLANK_NAME = "Nueva lista";
export const TEMPLATE_FALLBACK_NAME = "Plantilla";

// The built-in templates in one language, and the name a blank list gets.
export interface TemplateSet {
  builtins: readonly Template[];
  blankName: string;
}

export const SOURCE_TEMPLATES: TemplateSet = { builtins: BUILTIN_TEMPLATES, blankName: BLANK_NAME };

// The built-in templates in the interface's language: each name and line is
// the text under "checklists.builtin.<key>" ("name", "lines.<index>"; the
// blank list's name under "list"). Keys, sections and reminder links stay.
export function translatedTemplates(t: (key: string) => string): TemplateSet {
  return {
    builtins: BUILTIN_TEMPLATES.map((template) => ({
      ...template,
      name: t(`checklists.builtin.${template.key}.name`),
      lines: template.lines.map((line, index) => ({ ...line, text: t(`checklists.builtin.${template.key}.lines.${index}`) })),
    })),
    blankName: t("checklists.builtin.blank.list"),
  };
}

export const allTemplates = (book: Book, set: TemplateSet = SOURCE_TEMPLATES): Template[] => [...set.builtins, ...book.customTemplates];
export const findTemplate = (book: Book, key: string, set: TemplateSet = SOURCE_TEMPLATES): Template | undefined =>
  allTemplates(book, set).find((template) => template.key === key);

// ---- times in a text

const TIME = /(^|[^\d:.,/])(\d{1,2})(?::(\d{2})(?![\d:])|\s?hs?(?![\dA-Za-zÁÉÍÓÚÑáéíóúñ]))/g;

export interface FoundTime {
  hour: number;
  minute: number;
  start: number;
  end: number;
}

export function findTime(text: string): FoundTime | null {
  for (const match of text.matchAll(TIME)) {
    const hour = Number(match[2]);
    const minute = match[3] === undefined ? 0 : Number(match[3]);
    if (hour > 23 || minute > 59) continue;
    const start = (match.index ?? 0) + match[1]!.length;
    return { hour, minute, start, end: (match.index ?? 0) + match[0].length };
  }
  return null;
}

export function linkFromText(text: string): ReminderLink | undefined {
  const found = findTime(text);
  return found ? reminder(found.hour, found.minute) : undefined;
}

const STRIP = /^[\s\-–—,;:]+|[\s\-–—,;:]+$/g;

export function reminderLabel(text: string, link: ReminderLink): string {
  const plain = text.trim();
  const found = findTime(text);
  if (found === null || found.hour !== link.hour || found.minute !== link.minute) return plain;
  const rest = (text.slice(0, found.start) + text.slice(found.end)).replace(/\s+/g, " ").replace(STRIP, "");
  return rest === "" ? plain : rest;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const clockOf = (link: { hour: number; minute: number }): string => `${pad(link.hour)}:${pad(link.minute)}`;

export function parseChipTime(text: string): ReminderLink | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (match === null) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  return hour > 23 || minute > 59 ? null : reminder(hour, minute);
}

export function nextFiring(link: ReminderLink, now: number): { at: number; tomorrow: boolean } {
  const date = new Date(now);
  const today = new Date(date.getFullYear(), date.getMonth(), date.getDate(), link.hour, link.minute).getTime();
  if (today > now) return { at: today, tomorrow: false };
  return { at: new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1, link.hour, link.minute).getTime(), tomorrow: true };
}

export function defaultChipTime(text: string, now: number): ReminderLink {
  const found = linkFromText(text);
  if (found) return found;
  const date = new Date(now);
  return reminder((date.getHours() + 1) % 24, 0);
}

export const sameLocalDay = (a: number, b: number): boolean => new Date(a).toDateString() === new Date(b).toDateString();

export interface PlanRow {
  lineId: string;
  text: string;
  label: string;
  link: ReminderLink;
  firesAt: number;
  tomorrow: boolean;
}

export interface Plan {
  rows: PlanRow[];
  appliedToday: number;
  lastAppliedAt: number | null;
}

export function planOf(list: Checklist, now: number): Plan {
  const rows: PlanRow[] = [];
  let appliedToday = 0;
  let lastAppliedAt: number | null = null;
  for (const line of list.lines) {
    if (line.run) {
      if (sameLocalDay(line.run.appliedAt, now)) appliedToday += 1;
      if (lastAppliedAt === null || line.run.appliedAt > lastAppliedAt) lastAppliedAt = line.run.appliedAt;
    }
    if (line.kind !== "item" || !line.link) continue;
    const firing = nextFiring(line.link, now);
    rows.push({ lineId: line.id, text: line.text, label: reminderLabel(line.text, line.link), link: line.link, firesAt: firing.at, tomorrow: firing.tomorrow });
  }
  return { rows, appliedToday, lastAppliedAt };
}

// ---- the book's operations (a missing list or line changes nothing)

function changeList(book: Book, listId: string, now: number, change: (list: Checklist) => Checklist | null): Book {
  let changed = false;
  const lists = book.lists.map((list) => {
    if (list.id !== listId) return list;
    const next = change(list);
    if (next === null) return list;
    changed = true;
    return { ...next, updatedAt: now };
  });
  return changed ? { ...book, lists } : book;
}

function changeLine(book: Book, listId: string, lineId: string, now: number, change: (line: Line) => Line | null): Book {
  return changeList(book, listId, now, (list) => {
    let changed = false;
    const lines = list.lines.map((line) => {
      if (line.id !== lineId) return line;
      const next = change(line);
      if (next === null) return line;
      changed = true;
      return next;
    });
    return changed ? { ...list, lines } : null;
  });
}

export function templateLines(template: Template, listId: string): Line[] {
  return template.lines.map((line, index) => {
    const made: Line = { id: `${listId}-${index}`, kind: line.kind, text: line.text, checked: false };
    if (line.link) made.link = { ...line.link };
    return made;
  });
}

export function buildList(book: Book, templateKey: string, id: string, now: number, set: TemplateSet = SOURCE_TEMPLATES): Checklist {
  const template = findTemplate(book, templateKey, set) ?? set.builtins[0]!;
  return { id, name: template.key === "blank" ? set.blankName : template.name, lines: templateLines(template, id), createdAt: now, updatedAt: now };
}

export const insertList = (book: Book, list: Checklist): Book => ({ ...book, lists: [list, ...book.lists], activeId: list.id });

export const createList = (book: Book, templateKey: string, id: string, now: number, set: TemplateSet = SOURCE_TEMPLATES): Book =>
  insertList(book, buildList(book, templateKey, id, now, set));

export function renameList(book: Book, listId: string, name: string, now: number): Book {
  const trimmed = name.trim();
  if (trimmed === "") return book;
  return changeList(book, listId, now, (list) => (list.name === trimmed ? null : { ...list, name: trimmed }));
}

export function addLine(book: Book, listId: string, kind: Line["kind"], text: string, id: string, now: number, link?: ReminderLink): Book {
  const trimmed = text.trim();
  if (trimmed === "") return book;
  return changeList(book, listId, now, (list) => {
    const line: Line = { id, kind, text: trimmed, checked: false };
    if (link && kind === "item") line.link = link;
    return { ...list, lines: [...list.lines, line] };
  });
}

export function editLineText(book: Book, listId: string, lineId: string, text: string, now: number): Book {
  const trimmed = text.trim();
  if (trimmed === "") return book;
  return changeLine(book, listId, lineId, now, (line) => (line.run || line.text === trimmed ? null : { ...line, text: trimmed }));
}

export const toggleCheck = (book: Book, listId: string, lineId: string, now: number): Book =>
  changeLine(book, listId, lineId, now, (line) => (line.kind === "item" ? { ...line, checked: !line.checked } : null));

export const setCheck = (book: Book, listId: string, lineId: string, checked: boolean, now: number): Book =>
  changeLine(book, listId, lineId, now, (line) => (line.kind === "item" && line.checked !== checked ? { ...line, checked } : null));

export function moveLine(book: Book, listId: string, lineId: string, step: -1 | 1, now: number): Book {
  return changeList(book, listId, now, (list) => {
    const at = list.lines.findIndex((line) => line.id === lineId);
    const to = at + step;
    if (at < 0 || to < 0 || to >= list.lines.length) return null;
    const lines = [...list.lines];
    [lines[at], lines[to]] = [lines[to]!, lines[at]!];
    return { ...list, lines };
  });
}

export const removeLine = (book: Book, listId: string, lineId: string, now: number): Book =>
  changeList(book, listId, now, (list) =>
    list.lines.some((line) => line.id === lineId) ? { ...list, lines: list.lines.filter((line) => line.id !== lineId) } : null,
  );

export const resetList = (book: Book, listId: string, now: number): Book =>
  changeList(book, listId, now, (list) => ({ ...list, lines: list.lines.map((line) => ({ ...line, checked: false })) }));

export function setLink(book: Book, listId: string, lineId: string, link: ReminderLink | null, now: number): Book {
  return changeLine(book, listId, lineId, now, (line) => {
    if (line.kind !== "item" || line.run) return null;
    const { link: _old, ...rest } = line;
    return link === null ? rest : { ...rest, link };
  });
}

// Writes the outcome of an apply or a removal: `runs` sets, `cleared` removes.
export function setRuns(book: Book, listId: string, runs: ReadonlyMap<string, Run>, cleared: ReadonlySet<string>, now: number): Book {
  if (runs.size === 0 && cleared.size === 0) return book;
  return changeList(book, listId, now, (list) => ({
    ...list,
    lines: list.lines.map((line) => {
      const run = runs.get(line.id);
      if (run) return { ...line, run };
      if (cleared.has(line.id)) {
        const { run: _run, ...rest } = line;
        return rest;
      }
      return line;
    }),
  }));
}

export function deleteList(book: Book, listId: string): Book {
  const lists = book.lists.filter((list) => list.id !== listId);
  if (lists.length === book.lists.length) return book;
  const activeId = book.activeId === listId || !lists.some((list) => list.id === book.activeId) ? (lists[0]?.id ?? null) : book.activeId;
  return { ...book, lists, activeId };
}

export function progress(list: Checklist): { done: number; total: number } {
  const items = list.lines.filter((line) => line.kind === "item");
  return { done: items.filter((line) => line.checked).length, total: items.length };
}

export function saveAsTemplate(book: Book, listId: string, key: string): Book {
  const list = book.lists.find((candidate) => candidate.id === listId);
  if (!list || list.lines.length === 0) return book;
  const template: Template = {
    key,
    name: list.name.trim() === "" ? TEMPLATE_FALLBACK_NAME : list.name.trim(),
    lines: list.lines.map((line) => (line.link ? { kind: line.kind, text: line.text, link: { ...line.link } } : { kind: line.kind, text: line.text })),
  };
  return { ...book, customTemplates: [...book.customTemplates.filter((one) => one.key !== key), template] };
}

export const deleteTemplate = (book: Book, key: string): Book => ({ ...book, customTemplates: book.customTemplates.filter((one) => one.key !== key) });

export function markdownOf(list: Checklist): string {
  const out: string[] = [];
  if (list.name.trim() !== "") out.push(`## ${list.name}`);
  for (const line of list.lines) {
    if (line.kind === "section") {
      if (out.length > 0) out.push("");
      out.push(`### ${line.text}`);
    } else out.push(`- [${line.checked ? "x" : " "}] ${line.text}`);
  }
  return `${out.join("\n")}\n`;
}

export const matchLists = (book: Book, reference: string): Checklist[] =>
  matchReference(
    book.lists,
    reference,
    (list) => list.id,
    (list) => list.name,
  );

export const matchItems = (list: Checklist, reference: string): Line[] =>
  matchReference(
    list.lines.filter((line) => line.kind === "item"),
    reference,
    (line) => line.id,
    (line) => line.text,
  );

export const activeList = (book: Book): Checklist | undefined => book.lists.find((list) => list.id === book.activeId);
