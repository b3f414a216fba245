// The notes widget's rules: its tabs, the notes stuck to the desktop and
// their geometry, a note's display title, and the sticky view's draft.

export type NoteColor = "yellow" | "pink" | "orange" | "blue" | "green" | "purple";
export const NOTE_COLORS: readonly NoteColor[] = ["yellow", "pink", "orange", "blue", "green", "purple"];

export interface NoteTab {
  id: string;
  title: string;
  text: string;
  color?: NoteColor;
  hidden?: boolean;
  [more: string]: unknown;
}

export interface NoteData {
  tabs: NoteTab[];
  active?: string;
  [more: string]: unknown;
}

export const DEFAULT_NOTES: NoteData = { tabs: [] };

export interface StickyEntry {
  w: number;
  h: number;
  x?: number;
  y?: number;
  pinned?: true;
}

export interface StickiesState {
  version: 2;
  open: Record<string, StickyEntry>;
}

export const DEFAULT_STICKIES: StickiesState = { version: 2, open: {} };
export const STICKY_DEFAULT = { w: 240, h: 220 };
export const STICK_DRAG_PX = 48;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function readNotes(value: unknown): NoteData {
  if (!isRecord(value)) return { tabs: [] };
  const tabs = Array.isArray(value.tabs)
    ? value.tabs.filter(isRecord).map((tab): NoteTab => ({
        ...tab,
        id: typeof tab.id === "string" ? tab.id : "",
        title: typeof tab.title === "string" ? tab.title : "",
        text: typeof tab.text === "string" ? tab.text : "",
      }))
    : [];
  return { ...value, tabs: tabs.filter((tab) => tab.id !== "") };
}

function entryOf(value: unknown, allPinned: boolean): StickyEntry {
  const stored = isRecord(value) ? value : {};
  const entry: StickyEntry = {
    w: Math.max(160, Math.round(finite(stored.w) ? stored.w : STICKY_DEFAULT.w)),
    h: Math.max(120, Math.round(finite(stored.h) ? stored.h : STICKY_DEFAULT.h)),
  };
  if (finite(stored.x) && finite(stored.y)) {
    entry.x = Math.round(stored.x);
    entry.y = Math.round(stored.y);
  }
  if (stored.pinned === true || allPinned) entry.pinned = true;
  return entry;
}

export function normaliseStickies(value: unknown): StickiesState {
  const stored = isRecord(value) ? value : {};
  const allPinned = typeof stored.version === "number" && stored.version < 2;
  const open: Record<string, StickyEntry> = {};
  if (isRecord(stored.open)) for (const [id, entry] of Object.entries(stored.open)) if (id !== "") open[id] = entryOf(entry, allPinned);
  return { version: 2, open };
}

export function sameEntry(a: StickyEntry | undefined, b: StickyEntry | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  return a.w === b.w && a.h === b.h && a.x === b.x && a.y === b.y && (a.pinned === true) === (b.pinned === true);
}

// An existing entry stays; a new one is 240 × 220 (or the given size), pinned.
export function withStuck(state: StickiesState, id: string, geometry: { x?: number; y?: number; w?: number; h?: number } = {}): StickiesState {
  if (state.open[id]) return state;
  const entry = entryOf({ w: geometry.w, h: geometry.h, x: geometry.x, y: geometry.y, pinned: true }, false);
  return { version: 2, open: { ...state.open, [id]: entry } };
}

export function withoutStuck(state: StickiesState, id: string): StickiesState {
  if (!(id in state.open)) return state;
  const open = { ...state.open };
  delete open[id];
  return { version: 2, open };
}

export function withGeometry(state: StickiesState, id: string, change: Partial<Omit<StickyEntry, "pinned">> & { pinned?: boolean }): StickiesState {
  const current = state.open[id];
  if (!current) return state;
  const merged: Record<string, unknown> = { ...current };
  for (const key of ["w", "h", "x", "y"] as const) if (finite(change[key])) merged[key] = Math.round(change[key]);
  if (change.pinned !== undefined) merged.pinned = change.pinned;
  const next = entryOf(merged, false);
  return sameEntry(current, next) ? state : { version: 2, open: { ...state.open, [id]: next } };
}

const LINE_MARK = /^\s*(?:#{1,6}\s+|[-*+]\s+|\d+[.)]\s+)?(?:\[[ xX]\]\s*)?/;

// The title, else the first non-empty line without its heading, list or task
// mark (cut at 60), else "Nota <n>".
export function noteDisplayTitle(tab: Pick<NoteTab, "title" | "text">, position: number, fallback: string): string {
  const title = tab.title.trim();
  if (title !== "") return title;
  const line = tab.text.split("\n").find((each) => each.trim() !== "");
  if (line !== undefined) {
    const bare = line.replace(LINE_MARK, "").trim();
    const shown = bare === "" ? line.trim() : bare;
    return shown.length > 60 ? `${shown.slice(0, 60)}…` : shown;
  }
  return `${fallback} ${position}`;
}

// The note's paper set to `color`, or taken off with null.
export function withTabColor(data: NoteData, id: string, color: NoteColor | null): NoteData {
  return {
    ...data,
    tabs: data.tabs.map((tab) => {
      if (tab.id !== id) return tab;
      const { color: _old, ...rest } = tab;
      void _old;
      return color === null ? rest : { ...rest, color };
    }),
  };
}

export function withTabText(data: NoteData, id: string, text: string): NoteData {
  return { ...data, tabs: data.tabs.map((tab) => (tab.id === id ? { ...tab, text } : tab)) };
}

// The sticky view's draft of a note's text. Typing makes it dirty; a change of
// the note from elsewhere replaces it, except while the field has the focus
// and holds unsaved typing: then the change waits for the field to be left,
// where the typing is written (the user's last word) or, with nothing
// unsaved, the waiting change shows.
export interface Draft {
  text: string;
  dirty: boolean;
  focused: boolean;
  // An outside text that arrived while typing was unsaved.
  waiting: string | null;
}

export function draftOf(text: string): Draft {
  return { text, dirty: false, focused: false, waiting: null };
}

export function typed(draft: Draft, text: string): Draft {
  return { ...draft, text, dirty: true };
}

export function outsideChange(draft: Draft, text: string): Draft {
  if (draft.focused && draft.dirty) return { ...draft, waiting: text };
  return { ...draft, text, dirty: false, waiting: null };
}

// After the view's own write of `text`.
export function saved(draft: Draft, text: string): Draft {
  return draft.text === text ? { ...draft, dirty: false } : draft;
}

export function focused(draft: Draft): Draft {
  return { ...draft, focused: true };
}

// Leaving the field: what to write (null: nothing) and the draft after.
export function left(draft: Draft): { write: string | null; draft: Draft } {
  if (draft.dirty) return { write: draft.text, draft: { ...draft, focused: false, waiting: null } };
  if (draft.waiting !== null) return { write: null, draft: { text: draft.waiting, dirty: false, focused: false, waiting: null } };
  return { write: null, draft: { ...draft, focused: false } };
}
