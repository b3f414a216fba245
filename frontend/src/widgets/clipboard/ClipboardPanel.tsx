import { Check, Clipboard, Copy, Library } from "../../ui/lucide";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { isPrivateSession } from "../../store";
import { EmptyState } from "../../ui";
import { captureMessageKey, captureMessageValues, captureTextToLibrary, isCaptureFailure, type CaptureOutcome } from "../library/capture";
import { clipboardConfig, clipboardView, copyEntry, deleteEntry, entryPreview, historyEntries, subscribeHistory } from "./history";
import "./clipboard.css";

const MESSAGE_MS = 4_000;

export default function ClipboardPanel() {
  const { t } = useI18n();
  const { enabled } = clipboardConfig().use();
  const { libraryHintSeen } = clipboardView().use();
  const entries = useSyncExternalStore(subscribeHistory, historyEntries);
  const library = !isPrivateSession();
  const [busy, setBusy] = useState<string | null>(null);
  const [last, setLast] = useState<{ text: string; outcome: CaptureOutcome } | null>(null);
  const running = useRef(false);
  useEffect(() => {
    if (last === null) return;
    const timers = clock();
    const shown = last;
    const timer = timers.setTimeout(() => setLast((current) => (current === shown ? null : current)), MESSAGE_MS);
    return () => timers.clearTimeout(timer);
  }, [last]);

  const save = async (text: string) => {
    if (running.current) return;
    running.current = true;
    setBusy(text);
    setLast(null);
    try {
      const outcome = await captureTextToLibrary(text);
      setLast({ text, outcome });
      if (!isCaptureFailure(outcome) && !libraryHintSeen) void clipboardView().set({ libraryHintSeen: true });
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  if (enabled !== true)
    return (
      <div className="clipboard-widget">
        <EmptyState
          module="clipboard"
          icon={Clipboard}
          title={t("clipboard.empty.title")}
          hint={t("clipboard.empty.disabledHint")}
          cta={{ label: t("clipboard.empty.cta"), onClick: () => void clipboardConfig().set({ enabled: true }) }}
        />
      </div>
    );

  return (
    <div className="clipboard-widget">
      <label className="clip-toggle">
        <input type="checkbox" checked onChange={() => void clipboardConfig().set({ enabled: false })} />
        {t("clipboard.saveHistory")}
      </label>
      {entries.length === 0 ? (
        <EmptyState module="clipboard" icon={Clipboard} title={t("clipboard.empty.title")} hint={t("clipboard.empty.waitingHint")} />
      ) : (
        <>
          {library && !libraryHintSeen && <p className="clip-hint">{t("clipboard.toLibraryHint")}</p>}
          <ul className="clip-list">
            {entries.map((text) => {
              const outcome = last?.text === text ? last.outcome : null;
              const failure = outcome !== null && isCaptureFailure(outcome);
              return (
                <li key={text} className="clip-item">
                  <div className="clip-row" title={text}>
                    <span className="clip-preview">{entryPreview(text)}</span>
                    <button
                      type="button"
                      className="clip-button"
                      aria-label={t("clipboard.copy")}
                      title={t("clipboard.copy")}
                      onClick={() => void copyEntry(text)}
                    >
                      <Copy size={12} aria-hidden="true" />
                    </button>
                    {library && (
                      <button
                        type="button"
                        className={`clip-button${busy === text ? " busy" : ""}`}
                        aria-label={t("clipboard.toLibrary")}
                        title={t("clipboard.toLibrary")}
                        aria-busy={busy === text}
                        onClick={() => void save(text)}
                      >
                        {outcome !== null && !failure ? <Check size={12} aria-hidden="true" /> : <Library size={12} aria-hidden="true" />}
                      </button>
                    )}
                    <button
                      type="button"
                      className="clip-button danger"
                      aria-label={t("clipboard.delete")}
                      title={t("clipboard.delete")}
                      onClick={() => void deleteEntry(text)}
                    >
                      ×
                    </button>
                  </div>
                  {outcome !== null && (
                    <p className={`clip-message${failure ? " failure" : ""}`} role={failure ? "alert" : "status"}>
                      {t(captureMessageKey(outcome), captureMessageValues(outcome))}
                    </p>
                  )}
                </li>
              );
            })}
          </ul>
        </>
      )}
    </div>
  );
}
