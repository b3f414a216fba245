// The CSV view: the sheet as CSV text to copy, or to edit and apply back.
import { useI18n } from "../../i18n";
import { replaceWith, writeClipboard } from "./ops";

export function CsvView({
  csvText,
  setCsvText,
  onApplied,
  copied,
  flashCopied,
}: {
  csvText: string;
  setCsvText: (text: string | null) => void;
  onApplied: () => void;
  copied: boolean;
  flashCopied: () => void;
}) {
  const { t, locale } = useI18n();
  return (
    <div className="calc-csv" role="group" aria-label={t("calc.csv.groupAria")}>
      <textarea data-calc="csv" value={csvText} placeholder={t("calc.csv.placeholder")} onChange={(event) => setCsvText(event.target.value)} />
      <div className="calc-csv-buttons">
        <button type="button" title={t("calc.csv.copyTitle")} onClick={() => void writeClipboard(csvText).then((done) => done && flashCopied())}>
          {copied ? t("calc.csv.copied") : t("calc.csv.copy")}
        </button>
        <button
          type="button"
          title={t("calc.csv.applyTitle")}
          onClick={() =>
            void replaceWith(csvText, locale).then((applied) => {
              if (!applied) return;
              onApplied();
            })
          }
        >
          {t("calc.csv.apply")}
        </button>
      </div>
    </div>
  );
}
