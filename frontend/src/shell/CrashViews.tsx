import { AlertTriangle } from "../widgets/icons";
import { Component, useEffect, useReducer, useState, type ErrorInfo, type ReactNode } from "react";
import { openLogDir, openMailto } from "../commands/shell";
import { currentTranslator, useI18n, type TextValues, type Translator } from "../i18n";
import { ES_BOUNDARY } from "../i18n/tables/es-boundary";
import { logCaughtError, onRuntimeError } from "../log";
import { reloadAllStores } from "../store";
import type { WidgetErrorBoundaryProps } from "../widgets/host";
import { markWindowCrashed } from "./crashed";
import { BANNER_START, bannerDismiss, bannerOnError, crashMailto } from "./crash";
import { copyWithProduct } from "./clipboard";

type CopyState = "idle" | "copied" | "failed";

export function useCopyButton(): [CopyState, (write: () => Promise<boolean>) => void] {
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

export function copyLabel(t: Translator["t"], state: CopyState): string {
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
