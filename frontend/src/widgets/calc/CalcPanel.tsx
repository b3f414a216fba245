import { Check, ClipboardType, Copy, Download, Eraser, FileSpreadsheet, Plus, Redo2, Trash2, Undo2, X } from "../../ui/lucide";
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent,
} from "react";
import { openPath, saveCsv } from "../../commands/config";
import { useI18n } from "../../i18n";
import {
  COLS,
  COL_FLEX_MIN_PX,
  MAX_SHEETS,
  ROWS,
  addSheet,
  aggregate,
  asFormula,
  cellAt,
  clampColWidth,
  colIndex,
  deleteSheet,
  duplicateSheet,
  evaluateSheet,
  expandRange,
  fillDown,
  fillRight,
  formatCalcNumber,
  formatNumber,
  gridTemplateColumns,
  gridToCsv,
  isSheetEmpty,
  looksNumericText,
  migrate,
  moveSheet,
  nextFormat,
  rangeToTsv,
  rawOf,
  renameSheet,
  rowNumber,
  setActive,
  setActiveCells,
  setSheetFormat,
  sheetBaseFor,
  sheetsBook,
  skippedLookalikes,
  type Book,
  type Cells,
} from "./model";
import { useHistory } from "./history";
import { editBook, pasteAt, redoEdit, replaceFromClipboard, replaceWith, undoEdit, watchProfileSwitch, writeBook, writeClipboard } from "./ops";
import { COPIED_MS, setLastFocusedCell, showToast, useToast } from "./session";
import { calcStore } from "./store";
import "./calc.css";

const OPERATORS: [string, string][] = [
  ["=", "="],
  ["(", "("],
  [")", ")"],
  [":", ":"],
  ["+", "+"],
  ["−", "-"],
  ["×", "*"],
  ["÷", "/"],
];
const PAD_FUNCTIONS = ["SUM", "AVG", "MIN", "MAX", "COUNT", "PRODUCT", "MEDIAN", "ROUND", "ABS"];
const FORMAT_LABELS = { plain: "123", thousands: "1,2", currency: "$" } as const;
const FILE_NAME = /\.(csv|tsv|txt)$/i;

interface Selection {
  anchor: string;
  focus: string;
}

interface Editing {
  sheet: string;
  id: string;
  text: string;
  selectAll: boolean;
}

let idCounter = 0;

function newSheetId(): string {
  idCounter += 1;
  return globalThis.crypto?.randomUUID?.() ?? `s-${idCounter}-0-${Date.now()}`;
}

function moveCell(id: string, dCol: number, dRow: number): string {
  const col = Math.min(COLS.length - 1, Math.max(0, colIndex(id) + dCol));
  const row = Math.min(ROWS.length, Math.max(1, rowNumber(id) + dRow));
  return cellAt(col, row);
}

function isFormulaEdit(edit: Editing | null): boolean {
  return edit !== null && edit.text.trimStart().startsWith("=");
}

// Flashes a check mark for a moment after a copy.
function useCopied(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    copied,
    () => {
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    },
  ];
}

export default function CalcPanel() {
  const { t, tn, locale } = useI18n();
  const base = sheetBaseFor(locale);
  const stored = calcStore.use();
  const book = useMemo(() => migrate(stored, base), [stored, base]);
  const sheet = book.sheets.find((entry) => entry.id === book.activeId) ?? book.sheets[0]!;
  const cells = sheet.cells;
  const lookup = useMemo(() => sheetsBook(book), [book]);
  const view = useMemo(() => evaluateSheet(cells, lookup, sheet.name), [cells, lookup, sheet.name]);
  const suspects = useMemo(() => {
    const found: Record<string, string[]> = {};
    for (const id of Object.keys(cells)) {
      const list = skippedLookalikes(id, cells, lookup, sheet.name);
      if (list.length > 0) found[id] = list;
    }
    return found;
  }, [cells, lookup, sheet.name]);

  const [selection, setSelection] = useState<Selection | null>(null);
  const [editState, setEditState] = useState<Editing | null>(null);
  const editRef = useRef<Editing | null>(null);
  // An edit or a formula-bar draft of another sheet is dropped.
  const edit = editState?.sheet === sheet.id ? editState : null;
  const [barDraft, setBarDraft] = useState<{ key: string; text: string } | null>(null);
  const [renaming, setRenamingState] = useState<{ id: string; text: string } | null>(null);
  // The rename box's blur after Escape or Enter must not apply it again.
  const renamingRef = useRef<{ id: string; text: string } | null>(null);
  const setRenaming = (next: { id: string; text: string } | null) => {
    renamingRef.current = next;
    setRenamingState(next);
  };
  const [dragTab, setDragTab] = useState<string | null>(null);
  const [csvText, setCsvText] = useState<string | null>(null);
  const [dropping, setDropping] = useState(false);
  const [liveWidth, setLiveWidth] = useState<{ col: string; width: number } | null>(null);
  const [barCopied, flashBarCopied] = useCopied();
  const [csvCopied, flashCsvCopied] = useCopied();
  const gridRef = useRef<HTMLDivElement | null>(null);
  const editorRef = useRef<HTMLInputElement | null>(null);
  const draggingCells = useRef(false);
  const resize = useRef<{ col: string; startX: number; startWidth: number } | null>(null);
  const toast = useToast();
  const history = useHistory();
  useEffect(watchProfileSwitch, []);

  const setEdit = (next: Editing | null) => {
    editRef.current = next;
    setEditState(next);
  };
  const liveEdit = () => (editRef.current?.sheet === sheet.id ? editRef.current : null);
  const barKey = `${sheet.id}\u0000${selection?.focus ?? ""}`;
  const barText = barDraft?.key === barKey ? barDraft.text : null;
  const setBarText = (text: string | null) => setBarDraft(text === null ? null : { key: barKey, text });

  // `write` keeps no undo entry; `writeEdit` does (cells and the sheets themselves).
  const write = (change: (current: Book) => Book) => void writeBook(change, locale);
  const writeEdit = (change: (current: Book) => Book) => void editBook(change, locale);
  const writeCells = (change: (current: Cells) => Cells) =>
    writeEdit((current) => setActiveCells(current, change(current.sheets.find((s) => s.id === current.activeId)?.cells ?? {})));

  // A new edit takes the focus, with its text selected or the caret at the end.
  const editId = edit?.id ?? null;
  useLayoutEffect(() => {
    const input = editorRef.current;
    if (editId === null || !input) return;
    input.focus();
    if (editRef.current?.selectAll) input.select();
    else input.setSelectionRange(input.value.length, input.value.length);
  }, [editId]);

  const focus = selection?.focus ?? null;
  useEffect(() => {
    if (focus === null) return;
    setLastFocusedCell(focus);
    const element = gridRef.current?.querySelector<HTMLElement>(`[data-cell="${focus}"]`);
    if (typeof element?.scrollIntoView === "function") element.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [focus]);

  useEffect(() => {
    const up = () => (draggingCells.current = false);
    window.addEventListener("mouseup", up);
    return () => window.removeEventListener("mouseup", up);
  }, []);

  const rect = selection ? expandRange(selection.anchor, selection.focus) : [];
  const selected = new Set(rect);
  const single = selection !== null && selection.anchor === selection.focus;

  const select = (anchor: string, focusId = anchor) => {
    setSelection({ anchor, focus: focusId });
    setBarText(null);
  };

  const focusGrid = () => gridRef.current?.focus({ preventScroll: true });

  const commit = (moveBy: [number, number] | null) => {
    const current = liveEdit();
    if (!current) return;
    setEdit(null);
    if (current.sheet !== sheet.id) return;
    if (current.text !== rawOf(cells, current.id)) writeCells((now) => ({ ...now, [current.id]: current.text }));
    if (moveBy) {
      const next = moveCell(current.id, moveBy[0], moveBy[1]);
      select(next);
    }
    focusGrid();
  };

  const startEdit = (id: string, text: string, selectAll: boolean) => {
    select(id);
    setEdit({ sheet: sheet.id, id, text, selectAll });
  };

  const clearSelected = () => {
    if (!rect.some((id) => rawOf(cells, id).trim() !== "")) return;
    writeCells((now) => {
      const next = { ...now };
      for (const id of rect) delete next[id];
      return next;
    });
  };

  const copySelection = async () => {
    if (!selection) return;
    if (rect.every((id) => view.display[id] === "")) {
      showToast("calc.toast.nothingToCopy");
      return;
    }
    if (await writeClipboard(rangeToTsv(cells, selection.anchor, selection.focus, lookup, sheet.name))) {
      showToast(single ? "calc.toast.cellCopied" : "calc.toast.selectionCopied");
    }
  };

  const fill = (direction: "down" | "right") => {
    if (!selection) return;
    const { anchor, focus: end } = selection;
    const spans = direction === "down" ? rowNumber(anchor) !== rowNumber(end) : colIndex(anchor) !== colIndex(end);
    if (!spans) return;
    writeCells((now) => (direction === "down" ? fillDown(now, anchor, end) : fillRight(now, anchor, end)));
    showToast(direction === "down" ? "calc.toast.filledDown" : "calc.toast.filledRight");
  };

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (edit || event.target !== event.currentTarget) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (mod) {
      if (key === "z" || key === "y") {
        event.preventDefault();
        void (key === "z" && !event.shiftKey ? undoEdit(locale) : redoEdit(locale));
        return;
      }
      const actions: Record<string, () => void> = {
        c: () => void copySelection(),
        v: () => void pasteAt(focus ?? "A1", locale),
        d: () => fill("down"),
        r: () => fill("right"),
        a: () => select("F20", "A1"),
      };
      if (!event.shiftKey && !event.altKey && actions[key]) {
        event.preventDefault();
        actions[key]();
      }
      return;
    }
    const current = selection ?? { anchor: "A1", focus: "A1" };
    const arrows: Record<string, [number, number]> = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };
    if (event.key === "Tab") {
      event.preventDefault();
      select(moveCell(current.focus, event.shiftKey ? -1 : 1, 0));
    } else if (arrows[event.key]) {
      event.preventDefault();
      const [dCol, dRow] = arrows[event.key]!;
      const next = moveCell(current.focus, dCol, dRow);
      if (event.shiftKey) setSelection({ anchor: current.anchor, focus: next });
      else select(next);
    } else if (event.key === "Enter" || event.key === "F2") {
      event.preventDefault();
      startEdit(current.focus, rawOf(cells, current.focus), true);
    } else if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      clearSelected();
    } else if (event.key.length === 1 && !event.altKey) {
      event.preventDefault();
      startEdit(current.focus, event.key, false);
    }
  };

  const onEditKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commit([0, 1]);
    } else if (event.key === "Tab") {
      event.preventDefault();
      commit([event.shiftKey ? -1 : 1, 0]);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setEdit(null);
      focusGrid();
    } else if (event.key.startsWith("Arrow") && !isFormulaEdit(liveEdit())) {
      event.preventDefault();
      const moves: Record<string, [number, number]> = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };
      commit(moves[event.key] ?? null);
    }
  };

  const onCellDown = (event: ReactMouseEvent, id: string) => {
    if (event.button !== 0) return;
    const current = liveEdit();
    if (current && isFormulaEdit(current) && current.id !== id) {
      event.preventDefault();
      setEdit({ ...current, text: current.text + id, selectAll: false });
      return;
    }
    if (current && current.id === id) return;
    if (current) commit(null);
    event.preventDefault();
    focusGrid();
    draggingCells.current = true;
    if (event.shiftKey && selection) setSelection({ anchor: selection.anchor, focus: id });
    else select(id);
  };

  const onCellEnter = (event: ReactMouseEvent, id: string) => {
    if (!draggingCells.current || (event.buttons & 1) === 0 || edit || !selection) return;
    setSelection({ anchor: selection.anchor, focus: id });
  };

  const padInsert = (text: string) => {
    const current = liveEdit();
    if (current) setEdit({ ...current, text: current.text + text, selectAll: false });
  };

  const padFormula = (suffix: string) => {
    const current = liveEdit();
    if (current) setEdit({ ...current, text: asFormula(current.text) + suffix, selectAll: false });
  };

  // ---- messages ----

  const messageOf = (id: string): { text: string; kind: "error" | "suspect" } | null => {
    const error = view.errors[id];
    if (error) {
      const key = error.code === "syntax" && error.detail !== undefined ? "calc.err.syntaxAt" : `calc.err.${error.code}`;
      return { text: t(key, { detail: error.detail ?? "" }), kind: "error" };
    }
    const raw = rawOf(cells, id);
    if (!raw.trim().startsWith("=") && looksNumericText(raw)) return { text: t("calc.cell.textNotNumber"), kind: "suspect" };
    const list = suspects[id];
    if (list) return { text: tn("calc.cell.skipsLookalikes", list.length, { cells: list.join(", ") }), kind: "suspect" };
    return null;
  };

  // ---- bottom bar ----

  const format = sheet.format ?? "plain";
  const empty = isSheetEmpty(cells);
  const columnSum = (() => {
    if (focus === null) return null;
    const col = COLS[colIndex(focus)]!;
    const sums = aggregate(
      ROWS.map((row) => `${col}${row}`),
      cells,
      lookup,
      sheet.name,
    );
    return sums.count > 0 ? { col, text: formatNumber(formatCalcNumber(sums.sum), format) } : null;
  })();

  const saveAsCsv = async () => {
    const csv = gridToCsv(cells, lookup, sheet.name);
    if (csv === "") {
      showToast("calc.toast.emptySheet");
      return;
    }
    let path: string;
    try {
      path = await saveCsv(sheet.name, csv);
    } catch {
      showToast("calc.toast.saveFailed");
      return;
    }
    showToast("calc.toast.saved");
    await openPath(path).catch(() => undefined);
  };

  const clearSheet = () => {
    if (empty) return;
    writeCells(() => ({}));
    showToast("calc.toast.sheetCleared");
  };

  const afterReplace = (applied: boolean) => {
    if (!applied) return;
    select("A1");
  };

  // ---- sheets ----

  const add = () => {
    if (book.sheets.length >= MAX_SHEETS) {
      showToast("calc.toast.maxSheets", { n: MAX_SHEETS });
      return;
    }
    writeEdit((current) => addSheet(current, newSheetId(), undefined, base));
  };

  const duplicate = (id: string) => {
    if (book.sheets.length >= MAX_SHEETS) {
      showToast("calc.toast.maxSheets", { n: MAX_SHEETS });
      return;
    }
    writeEdit((current) => duplicateSheet(current, id, newSheetId()));
  };

  const remove = (id: string) => {
    writeEdit((current) => deleteSheet(current, id));
    showToast("calc.toast.sheetDeleted");
  };

  const applyRename = () => {
    const current = renamingRef.current;
    if (!current) return;
    const { id, text } = current;
    setRenaming(null);
    writeEdit((current) => renameSheet(current, id, text));
  };

  // ---- column widths ----

  const widthOf = (col: string) => (liveWidth?.col === col ? liveWidth.width : book.colWidths?.[col]);
  const template = gridTemplateColumns(Object.fromEntries(COLS.flatMap((col) => (widthOf(col) === undefined ? [] : [[col, widthOf(col)!]]))));

  const onResizeDown = (event: PointerEvent<HTMLSpanElement>, col: string) => {
    event.preventDefault();
    event.stopPropagation();
    const head = event.currentTarget.parentElement;
    const measured = head?.getBoundingClientRect().width ?? 0;
    resize.current = { col, startX: event.clientX, startWidth: book.colWidths?.[col] ?? (measured > 0 ? measured : COL_FLEX_MIN_PX) };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onResizeMove = (event: PointerEvent<HTMLSpanElement>) => {
    const drag = resize.current;
    if (!drag) return;
    setLiveWidth({ col: drag.col, width: clampColWidth(drag.startWidth + event.clientX - drag.startX) });
  };

  const onResizeUp = (event: PointerEvent<HTMLSpanElement>) => {
    const drag = resize.current;
    resize.current = null;
    if (!drag) return;
    const width = clampColWidth(drag.startWidth + event.clientX - drag.startX);
    setLiveWidth(null);
    write((current) => ({ ...current, colWidths: { ...current.colWidths, [drag.col]: width } }));
  };

  const resetWidth = (col: string) =>
    write((current) => {
      if (current.colWidths?.[col] === undefined) return current;
      const { [col]: _dropped, ...rest } = current.colWidths;
      const next: Book = { ...current };
      if (Object.keys(rest).length > 0) next.colWidths = rest;
      else delete next.colWidths;
      return next;
    });

  // ---- file drop ----

  const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

  const onDrop = async (event: DragEvent<HTMLDivElement>) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    setDropping(false);
    const file = Array.from(event.dataTransfer.files).find((entry) => FILE_NAME.test(entry.name));
    if (!file) {
      showToast("calc.toast.dropCsv");
      return;
    }
    let text: string;
    try {
      text = await file.text();
    } catch {
      showToast("calc.toast.readFailed");
      return;
    }
    afterReplace(await replaceWith(text, locale));
  };

  const focusMessage = focus !== null ? messageOf(focus) : null;
  const showFigures = selection !== null && !single && !edit;
  const figures = showFigures ? aggregate(rect, cells, lookup, sheet.name) : null;

  return (
    <div
      className="calc"
      data-calc-panel=""
      onDragEnter={(event) => hasFiles(event) && (event.preventDefault(), setDropping(true))}
      onDragOver={(event) => hasFiles(event) && event.preventDefault()}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropping(false);
      }}
      onDrop={(event) => void onDrop(event)}
    >
      {dropping && (
        <div className="calc-drop" role="status">
          {t("calc.drop")}
        </div>
      )}

      <div className="calc-tabs" role="tablist" aria-label={t("calc.sheets.groupAria")}>
        {book.sheets.map((entry) => (
          <div
            key={entry.id}
            className="calc-tab"
            role="tab"
            aria-selected={entry.id === sheet.id}
            data-sheet={entry.name}
            draggable={renaming?.id !== entry.id}
            title={t("calc.sheets.activeTitle")}
            onDragStart={(event) => {
              setDragTab(entry.id);
              event.dataTransfer.effectAllowed = "move";
            }}
            onDragOver={(event) => dragTab !== null && event.preventDefault()}
            onDrop={(event) => {
              if (dragTab === null) return;
              event.preventDefault();
              event.stopPropagation();
              const from = dragTab;
              setDragTab(null);
              write((current) => moveSheet(current, from, entry.id));
            }}
            onDragEnd={() => setDragTab(null)}
            onClick={() => entry.id !== book.activeId && write((current) => setActive(current, entry.id))}
            onDoubleClick={() => setRenaming({ id: entry.id, text: entry.name })}
          >
            {renaming?.id === entry.id ? (
              <input
                className="calc-rename"
                autoFocus
                maxLength={24}
                aria-label={t("calc.sheets.renameAria")}
                value={renaming.text}
                onChange={(event) => setRenaming({ id: entry.id, text: event.target.value })}
                onBlur={applyRename}
                onKeyDown={(event) => {
                  if (event.key === "Enter") applyRename();
                  if (event.key === "Escape") {
                    event.preventDefault();
                    event.stopPropagation();
                    setRenaming(null);
                  }
                }}
              />
            ) : (
              <span className="calc-tab-name">{entry.name}</span>
            )}
            <button
              type="button"
              className="calc-tab-button"
              aria-label={t("calc.sheets.duplicateAria", { name: entry.name })}
              title={t("calc.sheets.duplicateTitle")}
              onClick={(event) => {
                event.stopPropagation();
                duplicate(entry.id);
              }}
            >
              <Copy size={11} />
            </button>
            {book.sheets.length > 1 && (
              <button
                type="button"
                className="calc-tab-button"
                data-calc="delete-sheet"
                aria-label={t("calc.sheets.deleteAria", { name: entry.name })}
                title={t("calc.sheets.deleteTitle")}
                onClick={(event) => {
                  event.stopPropagation();
                  remove(entry.id);
                }}
              >
                <X size={11} />
              </button>
            )}
          </div>
        ))}
        <button
          type="button"
          className="icon-button calc-add"
          data-calc="add-sheet"
          title={t("calc.sheets.addTitle")}
          aria-label={t("calc.sheets.addTitle")}
          onClick={add}
        >
          <Plus size={14} />
        </button>
      </div>

      {single && !edit && focus !== null && (
        <div className="calc-formula" role="group" aria-label={t("calc.formula.groupAria")}>
          <span className="calc-formula-id">{focus}</span>
          <input
            className="calc-formula-input"
            data-calc="formula-bar"
            aria-label={t("calc.formula.editAria", { cell: focus })}
            placeholder={t("calc.formula.placeholder")}
            value={barText ?? rawOf(cells, focus)}
            onChange={(event) => setBarText(event.target.value)}
            onBlur={() => {
              if (barText !== null && barText !== rawOf(cells, focus)) writeCells((now) => ({ ...now, [focus]: barText }));
              setBarText(null);
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                event.currentTarget.blur();
                focusGrid();
              } else if (event.key === "Escape") {
                event.preventDefault();
                event.stopPropagation();
                setBarText(null);
              }
            }}
          />
          <button
            type="button"
            className="icon-button"
            title={t("calc.formula.copyTitle")}
            aria-label={t("calc.formula.copyAria")}
            onClick={() => void writeClipboard(rawOf(cells, focus)).then((done) => done && flashBarCopied())}
          >
            {barCopied ? <Check size={13} /> : <Copy size={13} />}
          </button>
          <button
            type="button"
            className="icon-button"
            title={t("calc.cell.clearTitle")}
            aria-label={t("calc.cell.clearAria")}
            disabled={rawOf(cells, focus).trim() === ""}
            onClick={clearSelected}
          >
            <Eraser size={13} />
          </button>
        </div>
      )}
      {single && !edit && focusMessage && (
        <div className={`calc-message calc-message-${focusMessage.kind}`} data-calc="message" role={focusMessage.kind === "error" ? "alert" : "note"}>
          {focusMessage.text}
        </div>
      )}

      <div
        className="calc-grid"
        ref={gridRef}
        tabIndex={0}
        role="grid"
        aria-label={sheet.name}
        data-calc="grid"
        style={{ gridTemplateColumns: template }}
        onKeyDown={onGridKey}
      >
        <div className="calc-corner" />
        {COLS.map((col) => (
          <div key={col} className="calc-col-head" role="columnheader">
            {col}
            <span
              className="calc-resize"
              aria-label={t("calc.col.resizeAria", { col })}
              title={t("calc.col.resizeTitle")}
              onPointerDown={(event) => onResizeDown(event, col)}
              onPointerMove={onResizeMove}
              onPointerUp={onResizeUp}
              onDoubleClick={() => resetWidth(col)}
            />
          </div>
        ))}
        {ROWS.map((row) => (
          <div key={row} className="calc-row" role="row">
            <div className="calc-row-head" role="rowheader">
              {row}
            </div>
            {COLS.map((col) => {
              const id = `${col}${row}`;
              const editing = edit?.id === id;
              const shown = formatNumber(view.display[id] ?? "", format);
              const message = messageOf(id);
              const classes = ["calc-cell"];
              if (selected.has(id)) classes.push("is-selected");
              if (focus === id) classes.push("is-focus");
              if (message?.kind === "error") classes.push("is-error");
              else if (message) classes.push("is-suspect");
              if (/^-?\d/.test(view.display[id] ?? "")) classes.push("is-number");
              return (
                <div
                  key={id}
                  className={classes.join(" ")}
                  role="gridcell"
                  data-cell={id}
                  aria-selected={selected.has(id)}
                  title={message?.kind === "error" ? message.text : undefined}
                  onMouseDown={(event) => onCellDown(event, id)}
                  onMouseEnter={(event) => onCellEnter(event, id)}
                  onDoubleClick={() => !editing && startEdit(id, rawOf(cells, id), true)}
                >
                  {isFormulaEdit(edit) && !editing && <span className="calc-cell-tag">{id}</span>}
                  {editing ? (
                    <input
                      className="calc-edit"
                      data-calc="editor"
                      value={edit.text}
                      aria-label={t("calc.formula.editAria", { cell: id })}
                      ref={editorRef}
                      onChange={(event) => setEdit({ sheet: sheet.id, id, text: event.target.value, selectAll: false })}
                      onKeyDown={onEditKey}
                      onBlur={() => commit(null)}
                    />
                  ) : (
                    <span className="calc-cell-text">{shown}</span>
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>

      {edit && (
        <div className="calc-pads" onMouseDown={(event) => event.preventDefault()}>
          <div className="calc-pad" role="group" aria-label={t("calc.pad.operators")}>
            {OPERATORS.map(([label, text]) => (
              <button key={label} type="button" onClick={() => (text === "=" ? padFormula("") : padInsert(text))}>
                {label}
              </button>
            ))}
          </div>
          <div className="calc-pad" role="group" aria-label={t("calc.pad.functions")}>
            {PAD_FUNCTIONS.map((name) => (
              <button key={name} type="button" onClick={() => padFormula(`${name}(`)}>
                {name}
              </button>
            ))}
            <button type="button" title={t("calc.pad.done")} aria-label={t("calc.pad.done")} onClick={() => commit(null)}>
              ⏎
            </button>
          </div>
        </div>
      )}

      {figures && (
        <div className="calc-figures" data-calc="figures">
          <span>Σ {formatCalcNumber(figures.sum)}</span>
          <span>x̄ {figures.avg === null ? "—" : formatCalcNumber(figures.avg)}</span>
          <span>N {figures.count}</span>
          {figures.skipped > 0 && <span title={t("calc.agg.skippedTitle")}>{tn("calc.agg.skipped", figures.skipped)}</span>}
          <span className="calc-hint">{t("calc.hint.fill")}</span>
        </div>
      )}

      {csvText !== null && (
        <div className="calc-csv" role="group" aria-label={t("calc.csv.groupAria")}>
          <textarea data-calc="csv" value={csvText} placeholder={t("calc.csv.placeholder")} onChange={(event) => setCsvText(event.target.value)} />
          <div className="calc-csv-buttons">
            <button type="button" title={t("calc.csv.copyTitle")} onClick={() => void writeClipboard(csvText).then((done) => done && flashCsvCopied())}>
              {csvCopied ? t("calc.csv.copied") : t("calc.csv.copy")}
            </button>
            <button
              type="button"
              title={t("calc.csv.applyTitle")}
              onClick={() =>
                void replaceWith(csvText, locale).then((applied) => {
                  if (!applied) return;
                  select("A1");
                  setCsvText(null);
                })
              }
            >
              {t("calc.csv.apply")}
            </button>
          </div>
        </div>
      )}

      <div className="calc-bar">
        <button
          type="button"
          className="icon-button"
          title={t("calc.tools.pasteSpecialTitle")}
          aria-label={t("calc.tools.pasteSpecialAria")}
          onClick={() => void replaceFromClipboard(locale).then(afterReplace)}
        >
          <ClipboardType size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          data-calc="csv-view"
          title={t("calc.tools.csvTitle")}
          aria-label={t("calc.tools.csvAria")}
          aria-pressed={csvText !== null}
          onClick={() => setCsvText(csvText === null ? gridToCsv(cells, lookup, sheet.name) : null)}
        >
          <FileSpreadsheet size={14} />
        </button>
        <button type="button" className="icon-button" title={t("calc.tools.saveTitle")} aria-label={t("calc.tools.saveAria")} onClick={() => void saveAsCsv()}>
          <Download size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          data-calc="clear-sheet"
          title={t("calc.tools.clearTitle")}
          aria-label={t("calc.tools.clearAria")}
          disabled={empty}
          onClick={clearSheet}
        >
          <Trash2 size={14} />
        </button>
        <button
          type="button"
          className="calc-format"
          data-calc="format"
          title={t("calc.tools.fmtTitle", { format: t(`calc.fmt.${format}`) })}
          aria-label={t("calc.tools.fmtAria")}
          onClick={() => write((current) => setSheetFormat(current, sheet.id, nextFormat(sheet.format)))}
        >
          {FORMAT_LABELS[format]}
        </button>
        <span className="calc-status" role="status" data-calc="status">
          {toast
            ? t(toast.key, toast.values)
            : columnSum && (
                <span title={t("calc.tools.colSumTitle", { col: columnSum.col })}>
                  Σ{columnSum.col} {columnSum.text}
                </span>
              )}
        </span>
        {(history.canUndo || history.canRedo) && (
          <span className="calc-history" role="group" aria-label={t("calc.history.groupAria")}>
            <button
              type="button"
              className="icon-button"
              data-calc="undo"
              title={t("calc.history.undoTitle")}
              aria-label={t("calc.history.undoAria")}
              disabled={!history.canUndo}
              onClick={() => void undoEdit(locale)}
            >
              <Undo2 size={14} />
            </button>
            <button
              type="button"
              className="icon-button"
              data-calc="redo"
              title={t("calc.history.redoTitle")}
              aria-label={t("calc.history.redoAria")}
              disabled={!history.canRedo}
              onClick={() => void redoEdit(locale)}
            >
              <Redo2 size={14} />
            </button>
          </span>
        )}
      </div>

      {!edit && !selection && <p className="calc-hint">{t("calc.hint.usage", { sheet: book.sheets[0]!.name })}</p>}
      {isFormulaEdit(edit) && <p className="calc-hint">{t("calc.hint.refInsert")}</p>}
    </div>
  );
}
