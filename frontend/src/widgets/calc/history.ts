import { useSyncExternalStore } from "react";
import type { Book } from "./model";

// The spreadsheet's own undo history: whole-book snapshots taken before each
// change of cells and each add, delete, rename or duplicate of sheets. Widths,
// formats, tab moves and the active sheet are not in it. It lives with the
// page (closing the panel keeps it) and is emptied on a profile switch.

export const MAX_UNDO = 100;

let undoStack: Book[] = [];
let redoStack: Book[] = [];
const listeners = new Set<() => void>();

export interface HistoryStatus {
  canUndo: boolean;
  canRedo: boolean;
}

let status: HistoryStatus = { canUndo: false, canRedo: false };

function changed(): void {
  status = { canUndo: undoStack.length > 0, canRedo: redoStack.length > 0 };
  for (const listener of [...listeners]) listener();
}

// The book as it was before a recorded change; the oldest goes past 100.
export function recordBefore(book: Book): void {
  undoStack = [...undoStack, book].slice(-MAX_UNDO);
  redoStack = [];
  changed();
}

// The snapshot to restore in place of `current`, or null when there is none.
export function takeUndo(current: Book): Book | null {
  const last = undoStack.at(-1);
  if (last === undefined) return null;
  undoStack = undoStack.slice(0, -1);
  redoStack = [...redoStack, current];
  changed();
  return last;
}

export function takeRedo(current: Book): Book | null {
  const last = redoStack.at(-1);
  if (last === undefined) return null;
  redoStack = redoStack.slice(0, -1);
  undoStack = [...undoStack, current].slice(-MAX_UNDO);
  changed();
  return last;
}

export function clearHistory(): void {
  if (undoStack.length === 0 && redoStack.length === 0) return;
  undoStack = [];
  redoStack = [];
  changed();
}

export const historyStatus = (): HistoryStatus => status;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useHistory(): HistoryStatus {
  return useSyncExternalStore(
    subscribe,
    () => status,
    () => status,
  );
}
