import { CELL_IDS, COLS, Evaluation, cellAt, colIndex, isFormulaText, isRef, rawOf, rowNumber, type Cells, type SheetLookup } from "./engine";

// The book of the spreadsheet and everything done to it: sheets, fill,
// formats and delimited text. Pure; the formulas are engine.ts's.

export * from "./engine";

export const MAX_SHEETS = 6;
export const SHEET_FORMATS = ["plain", "thousands", "currency"] as const;
export type SheetFormat = (typeof SHEET_FORMATS)[number];
export const COL_MIN_PX = 44;
export const COL_MAX_PX = 480;
export const COL_FLEX_MIN_PX = 48;
export const ROW_GUTTER_PX = 22;
export const MAX_ROWS = 20;

export interface Sheet {
  id: string;
  name: string;
  cells: Cells;
  format?: SheetFormat;
}

export interface Book {
  version: 2;
  sheets: Sheet[];
  activeId: string;
  colWidths?: Record<string, number>;
}

export const CALC_DEFAULTS: Book = { version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells: {} }], activeId: "s1" };

export type SheetBase = "Hoja" | "Sheet";

export function sheetBaseFor(language?: string | null): SheetBase {
  return !language || language === "es" ? "Hoja" : "Sheet";
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isFormat(value: unknown): value is SheetFormat {
  return typeof value === "string" && (SHEET_FORMATS as readonly string[]).includes(value);
}

// Whatever the store holds, as a version 2 book. Never written back by itself.
export function migrate(value: unknown, base: SheetBase): Book {
  let book: Book;
  const stored = isObject(value) ? value : {};
  if (typeof stored.version === "number" && stored.version >= 2 && Array.isArray(stored.sheets) && stored.sheets.length > 0) {
    const sheets: Sheet[] = [];
    for (const entry of stored.sheets as unknown[]) {
      if (!isObject(entry) || typeof entry.id !== "string") continue;
      const sheet: Sheet = {
        id: entry.id,
        name: entry.name === undefined || entry.name === null ? "Hoja" : String(entry.name),
        cells: isObject(entry.cells) ? (entry.cells as Cells) : {},
      };
      if (isFormat(entry.format)) sheet.format = entry.format;
      sheets.push(sheet);
    }
    if (sheets.length === 0) return cloneDefaults(base);
    const activeId = sheets.some((sheet) => sheet.id === stored.activeId) ? (stored.activeId as string) : sheets[0]!.id;
    book = { version: 2, sheets, activeId };
    if (isObject(stored.colWidths)) {
      const widths: Record<string, number> = {};
      for (const [key, width] of Object.entries(stored.colWidths)) {
        if ((COLS as readonly string[]).includes(key) && typeof width === "number" && Number.isFinite(width)) widths[key] = clampColWidth(width);
      }
      if (Object.keys(widths).length > 0) book.colWidths = widths;
    }
  } else {
    book = { version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells: isObject(stored.cells) ? (stored.cells as Cells) : {} }], activeId: "s1" };
  }
  return untouchedInBase(book, base);
}

function cloneDefaults(base: SheetBase): Book {
  return untouchedInBase({ version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells: {} }], activeId: "s1" }, base);
}

function untouchedInBase(book: Book, base: SheetBase): Book {
  const only = book.sheets[0]!;
  if (base === "Sheet" && book.sheets.length === 1 && only.id === "s1" && only.name === "Hoja 1" && Object.keys(only.cells).length === 0) {
    return { ...book, sheets: [{ ...only, name: "Sheet 1" }] };
  }
  return book;
}

export function activeSheet(book: Book): Sheet {
  return book.sheets.find((sheet) => sheet.id === book.activeId) ?? book.sheets[0]!;
}

export function activeCells(book: Book): Cells {
  return activeSheet(book).cells;
}

export function setActiveCells(book: Book, cells: Cells): Book {
  const id = activeSheet(book).id;
  return { ...book, sheets: book.sheets.map((sheet) => (sheet.id === id ? { ...sheet, cells } : sheet)) };
}

export function setActive(book: Book, id: string): Book {
  return book.sheets.some((sheet) => sheet.id === id) ? { ...book, activeId: id } : book;
}

export function setSheetFormat(book: Book, id: string, format: SheetFormat): Book {
  return {
    ...book,
    sheets: book.sheets.map((sheet) => {
      if (sheet.id !== id) return sheet;
      const next: Sheet = { ...sheet, format };
      if (format === "plain") delete next.format;
      return next;
    }),
  };
}

export function nextFormat(format: SheetFormat | undefined): SheetFormat {
  const index = SHEET_FORMATS.indexOf(format ?? "plain");
  return SHEET_FORMATS[(index + 1) % SHEET_FORMATS.length]!;
}

export function nextSheetName(book: Book, base: string): string {
  const used = new Set(book.sheets.map((sheet) => sheet.name.toLowerCase()));
  for (let n = 1; ; n++) if (!used.has(`${base} ${n}`.toLowerCase())) return `${base} ${n}`;
}

export function addSheet(book: Book, id: string, name: string | undefined, base: string): Book {
  if (book.sheets.length >= MAX_SHEETS) return book;
  const sheet: Sheet = { id, name: name ?? nextSheetName(book, base), cells: {} };
  return { ...book, sheets: [...book.sheets, sheet], activeId: id };
}

export function deleteSheet(book: Book, id: string): Book {
  const index = book.sheets.findIndex((sheet) => sheet.id === id);
  if (book.sheets.length <= 1 || index < 0) return book;
  const sheets = book.sheets.filter((sheet) => sheet.id !== id);
  const activeId = book.activeId === id ? sheets[Math.max(0, index - 1)]!.id : book.activeId;
  return { ...book, sheets, activeId };
}

function uniqueName(book: Book, name: string, exceptId: string | null): string {
  const taken = new Set(book.sheets.filter((sheet) => sheet.id !== exceptId).map((sheet) => sheet.name.toLowerCase()));
  if (!taken.has(name.toLowerCase())) return name;
  for (let n = 2; ; n++) if (!taken.has(`${name} ${n}`.toLowerCase())) return `${name} ${n}`;
}

function renameInCells(cells: Cells, oldName: string, newName: string): Cells {
  let changed = false;
  const next: Cells = {};
  for (const [id, raw] of Object.entries(cells)) {
    const renamed = typeof raw === "string" ? renameRefs(raw, oldName, newName) : raw;
    if (renamed !== raw) changed = true;
    next[id] = renamed;
  }
  return changed ? next : cells;
}

export function renameSheet(book: Book, id: string, name: string): Book {
  const sheet = book.sheets.find((entry) => entry.id === id);
  const trimmed = name.trim();
  if (!sheet || trimmed === "") return book;
  const finalName = uniqueName(book, trimmed, id);
  if (finalName === sheet.name) return book;
  const oldName = sheet.name;
  return {
    ...book,
    sheets: book.sheets.map((entry) => {
      const cells = renameInCells(entry.cells, oldName, finalName);
      if (entry.id === id) return { ...entry, name: finalName, cells };
      return cells === entry.cells ? entry : { ...entry, cells };
    }),
  };
}

export function duplicateSheet(book: Book, id: string, newId: string): Book {
  const index = book.sheets.findIndex((sheet) => sheet.id === id);
  if (book.sheets.length >= MAX_SHEETS || index < 0) return book;
  const source = book.sheets[index]!;
  const name = uniqueName(book, `${source.name} copia`, null);
  const copy: Sheet = { id: newId, name, cells: renameInCells({ ...source.cells }, source.name, name) };
  if (source.format) copy.format = source.format;
  const sheets = [...book.sheets];
  sheets.splice(index + 1, 0, copy);
  return { ...book, sheets, activeId: newId };
}

export function moveSheet(book: Book, fromId: string, toId: string): Book {
  const from = book.sheets.findIndex((sheet) => sheet.id === fromId);
  const to = book.sheets.findIndex((sheet) => sheet.id === toId);
  if (from < 0 || to < 0 || from === to) return book;
  const sheets = [...book.sheets];
  const [moved] = sheets.splice(from, 1);
  sheets.splice(to, 0, moved!);
  return { ...book, sheets };
}

const BARE_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
const QUALIFIED_REF = /('([^']*)'|([A-Za-z_][A-Za-z0-9_]*))(\s*!\s*[A-Za-z]\d{1,2})/g;

// Points a formula's references to sheet `oldName` at `newName`.
export function renameRefs(raw: string, oldName: string, newName: string): string {
  if (!isFormulaText(raw) || newName.includes("'")) return raw;
  const written = BARE_NAME.test(newName) ? newName : `'${newName}'`;
  const old = oldName.toLowerCase();
  return raw.replace(QUALIFIED_REF, (whole, _name: string, quoted: string | undefined, bare: string | undefined, rest: string) =>
    (quoted ?? bare ?? "").toLowerCase() === old ? `${written}${rest}` : whole,
  );
}

export function sheetsBook(book: Book): SheetLookup {
  const byName = new Map(book.sheets.map((sheet) => [sheet.name, sheet.cells] as const));
  return (name) => byName.get(name);
}

// ---- fill ----

const SHIFT_SCAN = /'[^']*'|[A-Za-z_][A-Za-z0-9_]*|\d+\.?\d*|\.\d+|[\s\S]/g;

function shiftRefs(raw: string, shift: (col: number, row: number) => [number, number]): string {
  if (!isFormulaText(raw)) return raw;
  return raw.replace(SHIFT_SCAN, (piece, offset: number) => {
    if (!isRef(piece)) return piece;
    // A bare sheet name that happens to look like a cell.
    if (/^\s*!/.test(raw.slice(offset + piece.length))) return piece;
    const [col, row] = shift(colIndex(piece), rowNumber(piece));
    return col >= 0 && col < 26 ? cellAt(col, row) : piece;
  });
}

export function shiftFormulaRows(raw: string, n: number): string {
  return shiftRefs(raw, (col, row) => [col, row + n]);
}

export function shiftFormulaCols(raw: string, n: number): string {
  return shiftRefs(raw, (col, row) => [col + n, row]);
}

export function asFormula(raw: string): string {
  return raw.trimStart().startsWith("=") ? raw : `=${raw}`;
}

function bounds(a: string, b: string) {
  return {
    c1: Math.min(colIndex(a), colIndex(b)),
    c2: Math.max(colIndex(a), colIndex(b)),
    r1: Math.min(rowNumber(a), rowNumber(b)),
    r2: Math.max(rowNumber(a), rowNumber(b)),
  };
}

function fill(cells: Cells, source: string, target: string, distance: number, shift: (raw: string, n: number) => string, into: Cells): void {
  const raw = rawOf(cells, source);
  if (raw.trim() === "") delete into[target];
  else into[target] = isFormulaText(raw) ? shift(raw, distance) : raw;
}

export function fillDown(cells: Cells, a: string, b: string): Cells {
  const { c1, c2, r1, r2 } = bounds(a, b);
  if (r1 === r2) return cells;
  const next = { ...cells };
  for (let col = c1; col <= c2; col++)
    for (let row = r1 + 1; row <= r2; row++) fill(cells, cellAt(col, r1), cellAt(col, row), row - r1, shiftFormulaRows, next);
  return next;
}

export function fillRight(cells: Cells, a: string, b: string): Cells {
  const { c1, c2, r1, r2 } = bounds(a, b);
  if (c1 === c2) return cells;
  const next = { ...cells };
  for (let row = r1; row <= r2; row++)
    for (let col = c1 + 1; col <= c2; col++) fill(cells, cellAt(c1, row), cellAt(col, row), col - c1, shiftFormulaCols, next);
  return next;
}

// ---- formats and widths ----

const PLAIN_DECIMAL = /^-?\d+(?:\.\d+)?$/;

export function formatNumber(display: string, format: SheetFormat | undefined): string {
  if ((format !== "thousands" && format !== "currency") || !PLAIN_DECIMAL.test(display)) return display;
  const value = Number(display);
  if (format === "thousands") return new Intl.NumberFormat(undefined, { minimumFractionDigits: 0, maximumFractionDigits: 6 }).format(value);
  return `$ ${new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value)}`;
}

export function isSheetEmpty(cells: Cells): boolean {
  return Object.keys(cells).every((id) => rawOf(cells, id).trim() === "");
}

export function clampColWidth(x: number): number {
  return Math.min(COL_MAX_PX, Math.max(COL_MIN_PX, Math.round(x)));
}

export function gridTemplateColumns(colWidths: Record<string, number> | undefined): string {
  const columns = COLS.map((col) => {
    const width = colWidths?.[col];
    return width === undefined ? `minmax(${COL_FLEX_MIN_PX}px, 1fr)` : `${width}px`;
  });
  return [`${ROW_GUTTER_PX}px`, ...columns].join(" ");
}

// ---- delimited text ----

function quoteCsv(field: string): string {
  return /[",\n\r\t]/.test(field) ? `"${field.replace(/"/g, '""')}"` : field;
}

function displayRows(cells: Cells, ids: string[][], lookup: SheetLookup, sheetName: string): string[][] {
  const evaluation = new Evaluation(lookup);
  return ids.map((row) => row.map((id) => evaluation.display(id, cells, sheetName)));
}

function usedRows(cells: Cells, lookup: SheetLookup, sheetName: string): string[][] {
  const all = displayRows(
    cells,
    Array.from({ length: MAX_ROWS }, (_, row) => COLS.map((_col, col) => cellAt(col, row + 1))),
    lookup,
    sheetName,
  );
  let lastRow = -1;
  let lastCol = -1;
  all.forEach((row, r) =>
    row.forEach((value, c) => {
      if (value === "") return;
      lastRow = Math.max(lastRow, r);
      lastCol = Math.max(lastCol, c);
    }),
  );
  return all.slice(0, lastRow + 1).map((row) => row.slice(0, lastCol + 1));
}

export function gridToTsv(cells: Cells, lookup: SheetLookup, sheetName: string): string {
  return usedRows(cells, lookup, sheetName)
    .map((row) => row.join("\t"))
    .join("\n");
}

export function gridToCsv(cells: Cells, lookup: SheetLookup, sheetName: string): string {
  return usedRows(cells, lookup, sheetName)
    .map((row) => row.map(quoteCsv).join(","))
    .join("\n");
}

export function rangeToTsv(cells: Cells, a: string, b: string, lookup: SheetLookup, sheetName: string): string {
  const { c1, c2, r1, r2 } = bounds(a, b);
  const ids: string[][] = [];
  for (let row = r1; row <= r2; row++) {
    const line: string[] = [];
    for (let col = c1; col <= c2; col++) line.push(cellAt(col, row));
    ids.push(line);
  }
  return displayRows(cells, ids, lookup, sheetName)
    .map((row) => row.join("\t"))
    .join("\n");
}

function hasTabOutsideQuotes(text: string): boolean {
  let quoted = false;
  let fieldStart = true;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') i++;
        else quoted = false;
      }
      continue;
    }
    if (ch === "\t") return true;
    if (ch === '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
      continue;
    }
    fieldStart = ch === "," || ch === "\n";
  }
  return false;
}

export function parseDelimited(text: string): string[][] {
  const normal = text.replace(/\r\n?/g, "\n").replace(/\n+$/, "");
  if (normal === "") return [];
  if (hasTabOutsideQuotes(normal)) return normal.split("\n").map((line) => line.split("\t"));
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < normal.length; i++) {
    const ch = normal[i]!;
    if (quoted) {
      if (ch === '"' && normal[i + 1] === '"') {
        field += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else field += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ",") {
      row.push(field);
      field = "";
    } else if (ch === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
    } else field += ch;
  }
  row.push(field);
  rows.push(row);
  return rows;
}

export function rowsToCells(rows: string[][], origin: string): { cells: Cells; clipped: boolean } {
  const cells: Cells = {};
  let clipped = false;
  const col0 = colIndex(origin);
  const row0 = rowNumber(origin);
  for (let r = 0; r < rows.length; r++) {
    const row = row0 + r;
    if (row > MAX_ROWS) {
      clipped = true;
      break;
    }
    rows[r]!.forEach((field, c) => {
      const col = col0 + c;
      if (col >= COLS.length) {
        clipped = true;
        return;
      }
      const trimmed = field.trim();
      if (trimmed !== "") cells[cellAt(col, row)] = trimmed;
    });
  }
  return { cells, clipped };
}

// Every cell of the sheet evaluated once, for the grid.
export interface SheetView {
  display: Record<string, string>;
  errors: Record<string, { code: string; detail?: string } | null>;
}

export function evaluateSheet(cells: Cells, lookup: SheetLookup, sheetName: string): SheetView {
  const evaluation = new Evaluation(lookup);
  const display: Record<string, string> = {};
  const errors: SheetView["errors"] = {};
  for (const id of CELL_IDS) {
    display[id] = evaluation.display(id, cells, sheetName);
    errors[id] = evaluation.error(id, cells, sheetName);
  }
  return { display, errors };
}
