// The calculator's panel: the book, the selection and the edit in progress, and
// the keys and pointer moves over the grid; the parts it draws are files of their own.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { useI18n } from "../../i18n";
import {
  aggregate,
  asFormula,
  colIndex,
  evaluateSheet,
  expandRange,
  fillDown,
  fillRight,
  formatCalcNumber,
  gridToCsv,
  looksNumericText,
  migrate,
  rangeToTsv,
  rawOf,
  rowNumber,
  setActiveCells,
  sheetBaseFor,
  sheetsBook,
  skippedLookalikes,
  type Book,
  type Cells,
} from "./model";
import { editBook, pasteAt, redoEdit, replaceWith, undoEdit, watchProfileSwitch, writeBook, writeClipboard } from "./ops";
import { COPIED_MS, setLastFocusedCell, showToast } from "./session";
import { calcStore } from "./store";
import { CalcBar } from "./CalcBar";
import { CalcGrid } from "./CalcGrid";
import { CsvView } from "./CsvView";
import { EditPads } from "./EditPads";
import { moveCell, isFormulaEdit, type Editing } from "./editing";
import { FormulaBar } from "./FormulaBar";
import { SheetTabs } from "./SheetTabs";
import "./calc.css";

const FILE_NAME = /\.(csv|tsv|txt)$/i;

interface Selection {
  anchor: string;
  focus: string;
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
  const [csvText, setCsvText] = useState<string | null>(null);
  const [dropping, setDropping] = useState(false);
  const [barCopied, flashBarCopied] = useCopied();
  const [csvCopied, flashCsvCopied] = useCopied();
  const gridRef = useRef<HTMLDivElement | null>(null);
  const editorRef = useRef<HTMLInputElement | null>(null);
  const draggingCells = useRef(false);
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

  const format = sheet.format ?? "plain";

  const afterReplace = (applied: boolean) => {
    if (!applied) return;
    select("A1");
  };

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

      <SheetTabs book={book} sheetId={sheet.id} base={base} write={write} writeEdit={writeEdit} />

      {single && !edit && focus !== null && (
        <FormulaBar
          focus={focus}
          raw={rawOf(cells, focus)}
          barText={barText}
          setBarText={setBarText}
          writeCells={writeCells}
          focusGrid={focusGrid}
          clearSelected={clearSelected}
          copied={barCopied}
          flashCopied={flashBarCopied}
        />
      )}
      {single && !edit && focusMessage && (
        <div className={`calc-message calc-message-${focusMessage.kind}`} data-calc="message" role={focusMessage.kind === "error" ? "alert" : "note"}>
          {focusMessage.text}
        </div>
      )}

      <CalcGrid
        gridRef={gridRef}
        editorRef={editorRef}
        book={book}
        sheet={sheet}
        cells={cells}
        view={view}
        format={format}
        edit={edit}
        focus={focus}
        selected={selected}
        write={write}
        messageOf={messageOf}
        onGridKey={onGridKey}
        onCellDown={onCellDown}
        onCellEnter={onCellEnter}
        startEdit={startEdit}
        setEdit={setEdit}
        onEditKey={onEditKey}
        commit={commit}
      />

      {edit && <EditPads insert={padInsert} formula={padFormula} done={() => commit(null)} />}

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
        <CsvView
          csvText={csvText}
          setCsvText={setCsvText}
          onApplied={() => {
            select("A1");
            setCsvText(null);
          }}
          copied={csvCopied}
          flashCopied={flashCsvCopied}
        />
      )}

      <CalcBar
        cells={cells}
        lookup={lookup}
        sheet={sheet}
        focus={focus}
        csvOpen={csvText !== null}
        toggleCsv={() => setCsvText(csvText === null ? gridToCsv(cells, lookup, sheet.name) : null)}
        afterReplace={afterReplace}
        write={write}
        writeCells={writeCells}
      />

      {!edit && !selection && <p className="calc-hint">{t("calc.hint.usage", { sheet: book.sheets[0]!.name })}</p>}
      {isFormulaEdit(edit) && <p className="calc-hint">{t("calc.hint.refInsert")}</p>}
    </div>
  );
}
