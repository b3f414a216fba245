import { AlertTriangle } from "../ui/lucide";
import { useEffect, useState } from "react";
import { openLogDir, openMailto, quitApp, readRecentLogs, takePendingCrashReport, type CrashReport } from "../commands/shell";
import { useI18n } from "../i18n";
import { errorText } from "../log";
import { currentWindow } from "../host";
import { appConfigStore } from "../records";
import { crashCopyText, crashMailto, formatWhen } from "./crash";
import { writeClipboard } from "./clipboard";
import { copyLabel, useCopyButton } from "./CrashViews";
import { useThemeAttribute } from "./theme";

// The card of a crash report: over the panel after a crash of the previous
// session, or in the crash window. Loaded only when there is a report.

const ignore = () => undefined;

export function CrashCard({ report, onClose, closeX }: { report: CrashReport; onClose: () => void; closeX?: boolean }) {
  const { t } = useI18n();
  const [copy, runCopy] = useCopyButton();
  const title = t(report.duringShutdown ? "crash.titleShutdown" : "crash.title");
  const copyReport = async () => writeClipboard(crashCopyText(report, await readRecentLogs().catch(() => "")));
  const [openFailed, setOpenFailed] = useState<string | null>(null);
  const openLogs = () => {
    setOpenFailed(null);
    openLogDir().catch((error: unknown) => setOpenFailed(errorText(error)));
  };
  return (
    <div className="crash-card" role="alertdialog" aria-label={title} data-crash-card>
      {closeX && (
        <button type="button" className="icon-button crash-x" aria-label={t("common.close")} onClick={onClose}>
          ×
        </button>
      )}
      <AlertTriangle size={28} className="crash-icon" aria-hidden="true" />
      <h1>{title}</h1>
      <p>{t(report.duringShutdown ? "crash.bodyShutdown" : "crash.body")}</p>
      {report.whenMs !== 0 && <p className="crash-when">{t("crash.when", { when: formatWhen(report.whenMs) })}</p>}
      <pre tabIndex={0}>{report.message}</pre>
      <div className="crash-actions">
        <button type="button" className="button-primary" onClick={() => runCopy(copyReport)}>
          {copyLabel(t, copy)}
        </button>
        <button type="button" className="button" onClick={() => void openMailto(crashMailto(report.message)).catch(ignore)}>
          {t("crash.sendEmail")}
        </button>
        <button type="button" className="button" onClick={openLogs}>
          {t("crash.openLogs")}
        </button>
        <button type="button" className="button" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
      {openFailed !== null && (
        <p className="crash-error" role="alert">
          {t("app.openFailed", { error: openFailed })}
        </p>
      )}
    </div>
  );
}

// The previous session's crash over the panel.
export function CrashNotice({ report, onDismiss }: { report: CrashReport; onDismiss: () => void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onDismiss();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onDismiss]);
  return (
    <div className="modal-backdrop" onClick={onDismiss}>
      <div onClick={(event) => event.stopPropagation()}>
        <CrashCard report={report} onClose={onDismiss} closeX />
      </div>
    </div>
  );
}

let pendingReport: Promise<CrashReport | null> | null = null;

// The "crash" window: the chosen theme (or the system's), always opaque;
// Escape and Ctrl+W close it, Ctrl+Q quits.
export function CrashWindow() {
  const [report, setReport] = useState<CrashReport | null>(null);
  const config = appConfigStore().use();
  useThemeAttribute(config.theme, true);
  useEffect(() => {
    pendingReport ??= takePendingCrashReport().catch(() => null);
    void pendingReport.then((taken) => {
      if (taken === null) void currentWindow().close().catch(ignore);
      else setReport(taken);
    });
  }, []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" || (event.ctrlKey && event.key.toLowerCase() === "w")) {
        event.preventDefault();
        void currentWindow().close().catch(ignore);
      } else if (event.ctrlKey && event.key.toLowerCase() === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  if (report === null) return <main className="crash-window" data-view="crash" />;
  return (
    <main className="crash-window" data-view="crash">
      <CrashCard report={report} onClose={() => void currentWindow().close().catch(ignore)} />
    </main>
  );
}
