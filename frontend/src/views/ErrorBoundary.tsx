import { Component, type ErrorInfo, type ReactNode } from "react";
import { logCaughtError } from "../log";

// FIXME: the full card (copy, e-mail, open logs) and the translator arrive
// with the crash surfaces; the Spanish texts stand as the fallback they are.
const TEXTS = {
  title: "Trovane no pudo dibujar esta ventana",
  body: "Es un error nuestro. Recargá para volver; si vuelve a pasar, copiá el detalle y mandánoslo.",
  reload: "Recargar la ventana",
};

interface State {
  details: string | null;
}

export class WindowErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { details: null };

  static getDerivedStateFromError(error: unknown): State {
    const message = error instanceof Error ? error.message : String(error);
    const stack = error instanceof Error ? (error.stack ?? "") : "";
    return { details: `${message}\n\n${stack}`.trim() };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = error instanceof Error ? `${error.message}\n${error.stack ?? ""}` : String(error);
    logCaughtError("shell-crash", `${message}\n${info.componentStack ?? ""}`.trim());
  }

  override render(): ReactNode {
    if (this.state.details === null) return this.props.children;
    return (
      <div className="app-crash" role="alert">
        <div className="app-crash-card">
          <h1>⚠️ {TEXTS.title}</h1>
          <p>{TEXTS.body}</p>
          <pre tabIndex={0}>{this.state.details}</pre>
          <button type="button" onClick={() => window.location.reload()}>
            {TEXTS.reload}
          </button>
        </div>
      </div>
    );
  }
}
