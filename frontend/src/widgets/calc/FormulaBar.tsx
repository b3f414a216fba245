// The formula bar of the focused cell: its raw text to edit, copy or clear.
import { Check, Copy, Eraser } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import type { Cells } from "./model";
import { writeClipboard } from "./ops";

export function FormulaBar({
  focus,
  raw,
  barText,
  setBarText,
  writeCells,
  focusGrid,
  clearSelected,
  copied,
  flashCopied,
}: {
  focus: string;
  raw: string;
  barText: string | null;
  setBarText: (text: string | null) => void;
  writeCells: (change: (current: Cells) => Cells) => void;
  focusGrid: () => void;
  clearSelected: () => void;
  copied: boolean;
  flashCopied: () => void;
}) {
  const { t } = useI18n();
  return (
    <div className="calc-formula" role="group" aria-label={t("calc.formula.groupAria")}>
      <span className="calc-formula-id">{focus}</span>
      <input
        className="calc-formula-input"
        data-calc="formula-bar"
        aria-label={t("calc.formula.editAria", { cell: focus })}
        placeholder={t("calc.formula.placeholder")}
        value={barText ?? raw}
        onChange={(event) => setBarText(event.target.value)}
        onBlur={() => {
          if (barText !== null && barText !== raw) writeCells((now) => ({ ...now, [focus]: barText }));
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
        onClick={() => void writeClipboard(raw).then((done) => done && flashCopied())}
      >
        {copied ? <Check size={13} /> : <Copy size={13} />}
      </button>
      <button
        type="button"
        className="icon-button"
        title={t("calc.cell.clearTitle")}
        aria-label={t("calc.cell.clearAria")}
        disabled={raw.trim() === ""}
        onClick={clearSelected}
      >
        <Eraser size={13} />
      </button>
    </div>
  );
}
