import { AlertTriangle } from "lucide-react";
import { Component, useEffect, useReducer, useState, type ErrorInfo, type ReactNode } from "react";
import { openLogDir, openMailto, readRecentLogs, takePendingCrashReport, type CrashReport } from "../commands/shell";
import { currentTranslator, useI18n, type TextValues, type Translator } from "../i18n";
import { ES_BOUNDARY } from "../i18n/tables/es-boundary";
import { logCaughtError, onRuntimeError } from "../log";
import { currentWindow } from "../host";
import { reloadAllStores } from "../store";
import type { WidgetErrorBoundaryProps } from "../widgets/host";
import { markWindowCrashed } from "./crashed";
import { BANNER_START, bannerDismiss, bannerOnError, crashCopyText, crashMailto, formatWhen } from "./crash";
import { copyWithProduct, writeClipboard } from "./clipboard";

type CopyState = "idle" | "copied" | "failed";

function useCopyButton(): [CopyState, (write: () => Promise<boolean>) => void] {
  const [state, setState] = useState<CopyState>("idle");
  const run = (write: () => Promise<boolean>) => {
    void write()
      .catch(() => false)
      .then((ok) => {
        setState(ok ? "copied" : "failed");
        setTimeout(() => setState("idle"), ok ? 1400 : 2500);
      });
  };
  return [state, run];
}

function copyLabel(t: Translator["t"], state: CopyState): string {
  return t(state === "copied" ? "crash.copied" : state === "failed" ? "crash.copyFailed" : "crash.copy");
}

// The error boundary settings of a widget body in the panel or its window.
export function widgetCrashHandling(t: Translator["t"]): Omit<WidgetErrorBoundaryProps, "children"> {
  return {
    refreshData: () => reloadAllStores(),
    onCopy: copyWithProduct,
    onCrash: (text) => logCaughtError("widget-crash", text),
    labels: {
      reload: t("app.reload"),
      disable: t("app.widgetCrash.disable"),
      copy: t("app.widgetCrash.copy"),
      copied: t("app.widgetCrash.copied"),
      loop: t("app.widgetCrash.loop"),
    },
  };
}

const ignore = () => undefined;

export function CrashCard({ report, onClose, closeX }: { report: CrashReport; onClose: () => void; closeX?: boolean }) {
  const { t } = useI18n();
  const [copy, runCopy] = useCopyButton();
  const title = t(report.duringShutdown ? "crash.titleShutdown" : "crash.title");
  const copyReport = async () => writeClipboard(crashCopyText(report, await readRecentLogs().catch(() => "")));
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
        <button type="button" className="button" onClick={() => void openLogDir().catch(ignore)}>
          {t("crash.openLogs")}
        </button>
        <button type="button" className="button" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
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

export function CrashWindow() {
  const [report, setReport] = useState<CrashReport | null>(null);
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

// The boundary draws outside the language provider, maybe before any table
// has loaded: a text the active language cannot give yet is the Spanish one.
function boundaryTranslator(): Translator["t"] {
  const spanish = ES_BOUNDARY as unknown as Record<string, Record<string, string>>;
  const fallback = (key: string) => {
    const [namespace, name] = key.split(".");
    return spanish[namespace!]?.[name!] ?? key;
  };
  try {
    const { t } = currentTranslator();
    return (key: string, values?: TextValues) => {
      const text = t(key, values);
      return text === key ? fallback(key) : text;
    };
  } catch {
    return fallback;
  }
}

function AppCrashCard({ details }: { details: string }) {
  const t = boundaryTranslator();
  const [copy, runCopy] = useCopyButton();
  return (
    <div className="modal-backdrop" data-view="app-crash">
      <div className="crash-card" role="alert">
        <AlertTriangle size={28} className="crash-icon" aria-hidden="true" />
        <h1>{t("appCrash.title")}</h1>
        <p>{t("appCrash.body")}</p>
        <pre tabIndex={0}>{details}</pre>
        <div className="crash-actions">
          <button type="button" className="button-primary" onClick={() => window.location.reload()}>
            {t("appCrash.reload")}
          </button>
          <button type="button" className="button" onClick={() => runCopy(() => copyWithProduct(details))}>
            {copyLabel(t, copy)}
          </button>
          <button type="button" className="button" onClick={() => void openMailto(crashMailto(details)).catch(ignore)}>
            {t("crash.sendEmail")}
          </button>
          <button type="button" className="button" onClick={() => void openLogDir().catch(ignore)}>
            {t("crash.openLogs")}
          </button>
        </div>
      </div>
    </div>
  );
}

function errorWithStack(error: unknown): string {
  return error instanceof Error ? `${error.message}\n\n${error.stack ?? ""}` : String(error);
}

interface WindowBoundaryState {
  details: string | null;
}

// Replaces a window whose view failed to render.
export class WindowErrorBoundary extends Component<{ children: ReactNode }, WindowBoundaryState> {
  override state: WindowBoundaryState = { details: null };

  static getDerivedStateFromError(error: unknown): WindowBoundaryState {
    return { details: errorWithStack(error).trim() };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    markWindowCrashed();
    const details = `${errorWithStack(error)}\n${info.componentStack ?? ""}`.trim();
    this.setState({ details });
    logCaughtError("shell-crash", details);
  }

  override render(): ReactNode {
    return this.state.details === null ? this.props.children : <AppCrashCard details={this.state.details} />;
  }
}

export function RuntimeErrorBanner() {
  const { t } = useI18n();
  const [state, dispatch] = useReducer(
    (current: typeof BANNER_START, action: { type: "error"; message: string } | { type: "dismiss" }) =>
      action.type === "error" ? bannerOnError(current, action.message) : bannerDismiss(current),
    BANNER_START,
  );
  useEffect(() => onRuntimeError((report) => dispatch({ type: "error", message: report.message })), []);
  if (state.message === null) return null;
  return (
    <div className="runtime-error" role="status" data-runtime-error>
      <span>
        ⚠️ {t("runtimeError.label")}
        {state.count > 1 ? ` (${state.count})` : ""} — {state.message}
      </span>
      <button type="button" className="button" onClick={() => void openLogDir().catch(ignore)}>
        {t("runtimeError.logs")}
      </button>
      <button type="button" className="icon-button" aria-label={t("common.close")} onClick={() => dispatch({ type: "dismiss" })}>
        ×
      </button>
    </div>
  );
}
