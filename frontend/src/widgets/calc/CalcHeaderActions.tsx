import { Check, ClipboardPaste, Copy } from "../../ui/lucide";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { isSheetEmpty, activeCells, migrate, sheetBaseFor } from "./model";
import { pasteAt, sheetTsv, writeClipboard } from "./ops";
import { COPIED_MS, lastFocusedCell } from "./session";
import { calcStore } from "./store";

// The two buttons of the widget's header: copy the sheet, paste at the cell.
export default function CalcHeaderActions() {
  const { t, locale } = useI18n();
  const book = migrate(calcStore.use(), sheetBaseFor(locale));
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const copyAll = async () => {
    if (!(await writeClipboard(sheetTsv(book)))) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <div className="calc-header" role="group" aria-label={t("calc.header.groupAria")}>
      <button
        type="button"
        className="icon-button"
        data-calc="copy-all"
        title={t("calc.header.copyAllTitle")}
        aria-label={t("calc.header.copyAllAria")}
        disabled={isSheetEmpty(activeCells(book))}
        onClick={() => void copyAll()}
      >
        {copied ? <Check size={14} /> : <Copy size={14} />}
      </button>
      <button
        type="button"
        className="icon-button"
        data-calc="paste"
        title={t("calc.header.pasteTitle")}
        aria-label={t("calc.header.pasteAria")}
        onClick={() => void pasteAt(lastFocusedCell(), locale)}
      >
        <ClipboardPaste size={14} />
      </button>
    </div>
  );
}
