import { listen, readText, writeText } from "../../host";
import { PROFILE_CHANGED } from "../../profiles/switch";
import { activeCells, activeSheet, migrate, parseDelimited, rowsToCells, setActiveCells, sheetBaseFor, sheetsBook, gridToTsv, type Book } from "./model";
import type { WidgetUndo } from "../types";
import { clearHistory, historyStatus, recordBefore, takeRedo, takeUndo } from "./history";
import { showToast } from "./session";
import { calcStore, pageLanguage } from "./store";

// Changes of the book that both the panel and the header make.

export function currentBook(language = pageLanguage()): Book {
  return migrate(calcStore.get(), sheetBaseFor(language));
}

// A change without an undo entry (widths, formats, tab moves, the active sheet).
export function writeBook(change: (book: Book) => Book, language = pageLanguage()): Promise<void> {
  return calcStore.mutate((stored) => {
    const book = migrate(stored, sheetBaseFor(language));
    const next = change(book);
    return next === book ? stored : (next as unknown as Record<string, unknown>);
  });
}

// A change of cells or of the sheets themselves: the book before it goes on
// the undo stack.
export function editBook(change: (book: Book) => Book, language = pageLanguage()): Promise<void> {
  return writeBook((book) => {
    const next = change(book);
    if (next !== book) recordBefore(book);
    return next;
  }, language);
}

export function undoEdit(language = pageLanguage()): Promise<void> {
  return writeBook((book) => takeUndo(book) ?? book, language);
}

export function redoEdit(language = pageLanguage()): Promise<void> {
  return writeBook((book) => takeRedo(book) ?? book, language);
}

// The widget menu's undo and redo.
export const bookUndo: WidgetUndo = {
  status: historyStatus,
  undo: () => void undoEdit(),
  redo: () => void redoEdit(),
};

// Another profile's book has another history.
let watchingProfile = false;

export function watchProfileSwitch(): void {
  if (watchingProfile) return;
  watchingProfile = true;
  listen(PROFILE_CHANGED, clearHistory).catch(() => {
    watchingProfile = false;
  });
}

export async function writeClipboard(text: string): Promise<boolean> {
  try {
    await writeText(text);
    return true;
  } catch {
    showToast("calc.toast.copyFailed");
    return false;
  }
}

async function clipboardText(): Promise<string | null> {
  try {
    return await readText();
  } catch {
    showToast("calc.toast.clipboardReadFailed");
    return null;
  }
}

// The clipboard's table laid over the sheet from `origin`.
export async function pasteAt(origin: string, language?: string): Promise<void> {
  const text = await clipboardText();
  if (text === null) return;
  const placed = rowsToCells(parseDelimited(text), origin);
  if (Object.keys(placed.cells).length === 0) {
    showToast("calc.toast.clipboardEmpty");
    return;
  }
  await editBook((book) => setActiveCells(book, { ...activeCells(book), ...placed.cells }), language);
  showToast(placed.clipped ? "calc.toast.pastedClipped" : "calc.toast.pasted", { origin });
}

// The parsed text becomes the sheet's whole content from A1. Answers
// whether anything was applied.
export async function replaceWith(text: string, language?: string): Promise<boolean> {
  const placed = rowsToCells(parseDelimited(text), "A1");
  if (Object.keys(placed.cells).length === 0) {
    showToast("calc.toast.nothingToApply");
    return false;
  }
  await editBook((book) => setActiveCells(book, placed.cells), language);
  showToast(placed.clipped ? "calc.toast.replacedClipped" : "calc.toast.replaced");
  return true;
}

export async function replaceFromClipboard(language?: string): Promise<boolean> {
  const text = await clipboardText();
  return text === null ? false : replaceWith(text, language);
}

export function sheetTsv(book: Book): string {
  const sheet = activeSheet(book);
  return gridToTsv(sheet.cells, sheetsBook(book), sheet.name);
}
