// The history tab: the last runs with their outcome, time and length, each one's output behind a toggle, and keep-output.
import { ChevronDown, ChevronRight, Trash2 } from "../../ui/lucide";
import type { Translator } from "../../i18n";
import { ACTIONS_HISTORY_MAX, formatDuration, type HistoryEntry } from "./model";
import { clearHistory, setKeepOutput } from "./store";

function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

export interface HistoryListProps {
  t: Translator["t"];
  entries: readonly HistoryEntry[];
  keepOutput: boolean;
  // The row whose output is shown, if any.
  openRow: number | null;
  onOpenRow(row: number | null): void;
}

export function HistoryList({ t, entries, keepOutput, openRow, onOpenRow }: HistoryListProps) {
  return (
    <>
      {entries.length === 0 ? (
        <p className="actions-muted">{t("actions.historyEmpty")}</p>
      ) : (
        <>
          <div className="actions-head">
            <span>{t("actions.historyCount", { n: entries.length, max: ACTIONS_HISTORY_MAX })}</span>
            <button
              type="button"
              className="icon-button"
              title={t("actions.clearHistory")}
              aria-label={t("actions.clearHistory")}
              onClick={() => void clearHistory()}
            >
              <Trash2 size={12} />
            </button>
          </div>
          <ul className="actions-history">
            {entries.map((entry, index) => {
              const at = new Date(entry.at);
              const hasOutput = entry.out !== undefined || entry.err !== undefined;
              return (
                <li
                  key={`${entry.at}-${index}`}
                  className={entry.ok ? "actions-entry" : "actions-entry actions-entry-failed"}
                  data-history-entry={entry.actionId}
                >
                  <div className="actions-row">
                    {hasOutput && (
                      <button
                        type="button"
                        className="icon-button"
                        aria-label={t(openRow === index ? "actions.hideOutput" : "actions.showOutput")}
                        onClick={() => onOpenRow(openRow === index ? null : index)}
                      >
                        {openRow === index ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                      </button>
                    )}
                    <span className="actions-entry-label">{entry.label || entry.actionId}</span>
                    <span className={entry.ok ? "actions-ok" : "actions-bad"}>{entry.info || t(entry.ok ? "actions.ok" : "actions.failed")}</span>
                  </div>
                  <small className="actions-muted">
                    {`${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())} · ${formatDuration(entry.ms)}`}
                    {entry.byAgent ? ` · ${t("actions.byAgent")}` : ""}
                  </small>
                  {openRow === index && (
                    <>
                      {entry.out && <pre className="actions-output">{entry.out}</pre>}
                      {entry.err && <pre className="actions-output actions-bad">{entry.err}</pre>}
                    </>
                  )}
                </li>
              );
            })}
          </ul>
        </>
      )}
      <label className="actions-check">
        <input type="checkbox" checked={keepOutput} onChange={(event) => void setKeepOutput(event.currentTarget.checked)} />
        {t("actions.keepOutput")}
      </label>
      <small className="actions-muted">{t("actions.keepOutputHint")}</small>
    </>
  );
}
