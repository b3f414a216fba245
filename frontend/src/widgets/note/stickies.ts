import { openStickyNote } from "../../commands/widgets";
import { CLOSE_REQUESTED_EVENT } from "../../commands/windows";
import { listen } from "../../host/events";
import { windowByLabel, allWindowLabels } from "../../host/window";
import { CURRENT_PLATFORM } from "../../lib/platform";
import { isPrivateSession } from "../../lib/session";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore } from "../../records";
import { noteDisplayTitle, normaliseStickies, readNotes, withGeometry, withoutStuck, withStuck, type StickyEntry } from "./model";
import { noteData, noteStickies } from "./store";

// Sticking notes to the desktop: the entries of "note.stickies" and their
// windows "sticky-note-<id>".

const log = moduleLogger("note");

export const stickyLabel = (id: string): string => `sticky-note-${id}`;

export function stickiesAvailable(): boolean {
  return CURRENT_PLATFORM === "desktop" && !isPrivateSession();
}

function windowTheme(): string {
  const saved = appConfigStore().get().theme;
  if (saved === "light" || saved === "dark") return saved;
  return typeof matchMedia !== "undefined" && matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
}

async function openWindow(id: string, entry: StickyEntry, focus: boolean): Promise<void> {
  if (isPrivateSession()) throw new Error(`openStickyNote(${id}): una sesión privada no pega notas al escritorio`);
  const notes = readNotes(await noteData().load());
  const index = notes.tabs.findIndex((tab) => tab.id === id);
  if (index < 0) return;
  await openStickyNote({
    id,
    title: noteDisplayTitle(notes.tabs[index]!, index + 1, "Nota"),
    width: entry.w,
    height: entry.h,
    ...(entry.x !== undefined && entry.y !== undefined ? { x: entry.x, y: entry.y } : {}),
    pinned: entry.pinned === true,
    theme: windowTheme(),
    focus,
  });
}

const change = (apply: (state: ReturnType<typeof normaliseStickies>) => ReturnType<typeof normaliseStickies>) =>
  noteStickies().mutate((current) => apply(normaliseStickies(current)));

export async function stick(id: string, geometry: { x?: number; y?: number } = {}): Promise<void> {
  await change((state) => withStuck(state, id, geometry));
  try {
    await openWindow(id, normaliseStickies(noteStickies().get()).open[id]!, true);
  } catch (error) {
    await change((state) => withoutStuck(state, id));
    log.warn(`no pude pegar la nota ${id}: ${errorText(error)}`);
  }
}

export async function raise(id: string): Promise<void> {
  const entry = normaliseStickies(await noteStickies().load()).open[id];
  if (!entry) return;
  await openWindow(id, entry, true).catch((error: unknown) => log.warn(`no pude traer al frente la nota ${id}: ${errorText(error)}`));
}

export async function unstick(id: string): Promise<void> {
  await change((state) => withoutStuck(state, id));
  const labels = await allWindowLabels().catch(() => [] as string[]);
  if (labels.includes(stickyLabel(id)))
    await windowByLabel(stickyLabel(id))
      .close()
      .catch(() => undefined);
}

export function updateGeometry(id: string, geometry: { w?: number; h?: number; x?: number; y?: number; pinned?: boolean }): Promise<void> {
  return change((state) => withGeometry(state, id, geometry));
}

// Reopens the notes still stuck, without taking the focus; prunes the
// entries of notes deleted or hidden meanwhile.
export async function restoreStickies(): Promise<void> {
  if (!stickiesAvailable()) return;
  try {
    const notes = readNotes(await noteData().load());
    const state = normaliseStickies(await noteStickies().load());
    const alive = new Set(notes.tabs.filter((tab) => tab.hidden !== true).map((tab) => tab.id));
    await change((current) => {
      let next = current;
      for (const id of Object.keys(current.open)) if (!alive.has(id)) next = withoutStuck(next, id);
      return next;
    });
    const entries = Object.entries(state.open).filter(([id]) => alive.has(id));
    if (entries.length === 0) return;
    log.info(`restaurando ${entries.length} nota(s) pegada(s) al escritorio`);
    let failed = 0;
    for (const [id, entry] of entries) {
      try {
        await openWindow(id, entry, false);
      } catch (error) {
        failed += 1;
        log.warn(`no pude re-abrir la nota pegada ${id}: ${errorText(error)}`);
      }
    }
    if (failed > 0) log.warn(`quedaron ${failed} de ${entries.length} nota(s) pegada(s) sin re-abrir`);
  } catch (error) {
    log.warn(`no pude restaurar las notas pegadas: ${errorText(error)}`);
  }
}

// A close request of this window that the page handles itself.
export function onCloseRequested(handler: () => void): Promise<() => Promise<void>> {
  return listen(CLOSE_REQUESTED_EVENT, handler);
}
