// The bar under the grid: paste special, the CSV view, saving as CSV,
// clearing the sheet, the number format, the status line and undo and redo.
import type { ReactNode } from "react";
import { ClipboardType, Download, FileSpreadsheet, Redo2, Trash2, Undo2 } from "../../ui/lucide";
import { openPath, saveCsv } from "../../commands/config";
import { useI18n } from "../../i18n";
import {
  COLS,
  ROWS,
  aggregate,
  colIndex,
  formatCalcNumber,
  formatNumber,
  gridToCsv,
  isSheetEmpty,
  nextFormat,
  setSheetFormat,
  type Book,
  type Cells,
  type Sheet,
  type SheetLookup,
} from "./model";
import { useHistory } from "./history";
import { redoEdit, replaceFromClipboard, undoEdit } from "./ops";
import { showToast, useToast } from "./session";

const FORMAT_LABELS = { plain: "123", thousands: "1,2", currency: "$" } as const;

// One of the bar's icon buttons; `calc` names it for the tests and the e2e suite.
function BarButton(props: { calc?: string; title: string; label: string; pressed?: boolean; disabled?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="icon-button"
      data-calc={props.calc}
      title={props.title}
      aria-label={props.label}
      aria-pressed={props.pressed}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function CalcBar({
  cells,
  lookup,
  sheet,
  focus,
  csvOpen,
  toggleCsv,
  afterReplace,
  write,
  writeCells,
}: {
  cells: Cells;
  lookup: SheetLookup;
  sheet: Sheet;
  focus: string | null;
  csvOpen: boolean;
  toggleCsv: () => void;
  afterReplace: (applied: boolean) => void;
  write: (change: (current: Book) => Book) => void;
  writeCells: (change: (current: Cells) => Cells) => void;
}) {
  const { t, locale } = useI18n();
  const toast = useToast();
  const history = useHistory();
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

  return (
    <div className="calc-bar">
      <BarButton
        title={t("calc.tools.pasteSpecialTitle")}
        label={t("calc.tools.pasteSpecialAria")}
        onClick={() => void replaceFromClipboard(locale).then(afterReplace)}
      >
        <ClipboardType size={14} />
      </BarButton>
      <BarButton calc="csv-view" title={t("calc.tools.csvTitle")} label={t("calc.tools.csvAria")} pressed={csvOpen} onClick={toggleCsv}>
        <FileSpreadsheet size={14} />
      </BarButton>
      <BarButton title={t("calc.tools.saveTitle")} label={t("calc.tools.saveAria")} onClick={() => void saveAsCsv()}>
        <Download size={14} />
      </BarButton>
      <BarButton calc="clear-sheet" title={t("calc.tools.clearTitle")} label={t("calc.tools.clearAria")} disabled={empty} onClick={clearSheet}>
        <Trash2 size={14} />
      </BarButton>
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
          <BarButton
            calc="undo"
            title={t("calc.history.undoTitle")}
            label={t("calc.history.undoAria")}
            disabled={!history.canUndo}
            onClick={() => void undoEdit(locale)}
          >
            <Undo2 size={14} />
          </BarButton>
          <BarButton
            calc="redo"
            title={t("calc.history.redoTitle")}
            label={t("calc.history.redoAria")}
            disabled={!history.canRedo}
            onClick={() => void redoEdit(locale)}
          >
            <Redo2 size={14} />
          </BarButton>
        </span>
      )}
    </div>
  );
}
