// The sheet's grid: column heads with their resize handles, and the cells
// with their selection, messages and the in-place editor.
import { useRef, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent, type PointerEvent, type RefObject } from "react";
import { useI18n } from "../../i18n";
import {
  COLS,
  COL_FLEX_MIN_PX,
  ROWS,
  clampColWidth,
  formatNumber,
  gridTemplateColumns,
  rawOf,
  type Book,
  type Cells,
  type Sheet,
  type SheetFormat,
  type SheetView,
} from "./model";
import { isFormulaEdit, type Editing } from "./editing";

type Write = (change: (current: Book) => Book) => void;
type CellMessage = { text: string; kind: "error" | "suspect" } | null;

export function CalcGrid({
  gridRef,
  editorRef,
  book,
  sheet,
  cells,
  view,
  format,
  edit,
  focus,
  selected,
  write,
  messageOf,
  onGridKey,
  onCellDown,
  onCellEnter,
  startEdit,
  setEdit,
  onEditKey,
  commit,
}: {
  gridRef: RefObject<HTMLDivElement | null>;
  editorRef: RefObject<HTMLInputElement | null>;
  book: Book;
  sheet: Sheet;
  cells: Cells;
  view: SheetView;
  format: SheetFormat;
  edit: Editing | null;
  focus: string | null;
  selected: ReadonlySet<string>;
  write: Write;
  messageOf: (id: string) => CellMessage;
  onGridKey: (event: KeyboardEvent<HTMLDivElement>) => void;
  onCellDown: (event: ReactMouseEvent, id: string) => void;
  onCellEnter: (event: ReactMouseEvent, id: string) => void;
  startEdit: (id: string, text: string, selectAll: boolean) => void;
  setEdit: (next: Editing | null) => void;
  onEditKey: (event: KeyboardEvent<HTMLInputElement>) => void;
  commit: (moveBy: [number, number] | null) => void;
}) {
  const { t } = useI18n();
  const [liveWidth, setLiveWidth] = useState<{ col: string; width: number } | null>(null);
  const resize = useRef<{ col: string; startX: number; startWidth: number } | null>(null);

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

  return (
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
  );
}
