import { Component, Suspense, useState, type ErrorInfo, type ReactNode } from "react";

// What surrounds every widget body: its error boundary and its loading frame.

export interface WidgetBoundaryLabels {
  reload: string;
  disable: string;
  copy: string;
  copied: string;
  loop: string;
}

const DEFAULT_LABELS: WidgetBoundaryLabels = {
  reload: "Reload",
  disable: "Turn off",
  copy: "Copy error",
  copied: "Copied",
  loop: "This widget keeps crashing.",
};

export interface WidgetErrorBoundaryProps {
  widgetId?: string;
  refreshData?: () => void | Promise<void>;
  onDisable?: () => void;
  onCopy?: (text: string) => Promise<boolean>;
  onCrash?: (text: string) => void;
  labels?: Partial<WidgetBoundaryLabels>;
  children: ReactNode;
}

interface BoundaryState {
  message: string | null;
  stack: string;
  crashes: number;
}

export function crashParts(error: unknown): { message: string; stack: string } {
  if (error instanceof Error) return { message: error.message, stack: error.stack ?? "" };
  return { message: String(error), stack: "" };
}

export class WidgetErrorBoundary extends Component<WidgetErrorBoundaryProps, BoundaryState> {
  override state: BoundaryState = { message: null, stack: "", crashes: 0 };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return crashParts(error);
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const { message, stack } = crashParts(error);
    this.setState((state) => ({ crashes: state.crashes + 1 }));
    const text = `${this.props.widgetId ?? "?"}: ${stack || message}\n${info.componentStack ?? ""}`.trim();
    this.props.onCrash?.(text);
  }

  private retry = () => {
    void this.props.refreshData?.();
    this.setState({ message: null, stack: "" });
  };

  override render(): ReactNode {
    if (this.state.message === null) return this.props.children;
    const labels = { ...DEFAULT_LABELS, ...this.props.labels };
    const copyText = `${this.props.widgetId ? `widget: ${this.props.widgetId}\n` : ""}${this.state.message}\n\n${this.state.stack}`.trim();
    return (
      <WidgetCrashRow
        message={this.state.message}
        tooltip={this.state.stack || this.state.message}
        looping={this.state.crashes >= 2}
        labels={labels}
        copy={this.props.onCopy ? () => this.props.onCopy!(copyText) : undefined}
        retry={this.retry}
        disable={this.props.onDisable}
      />
    );
  }
}

function WidgetCrashRow(props: {
  message: string;
  tooltip: string;
  looping: boolean;
  labels: WidgetBoundaryLabels;
  copy?: () => Promise<boolean>;
  retry: () => void;
  disable?: () => void;
}) {
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    if (!props.copy) return;
    const ok = await props.copy().catch(() => false);
    if (!ok) return;
    setCopied(true);
    setTimeout(() => setCopied(false), 1400);
  };
  return (
    <div className="widget-crash" role="alert">
      <span className="widget-crash-message" title={props.tooltip}>
        ⚠️ {props.message}
      </span>
      {props.looping && <span className="widget-crash-loop">{props.labels.loop}</span>}
      {props.copy && (
        <button type="button" className="icon-button" title={copied ? props.labels.copied : props.labels.copy} onClick={copy}>
          {copied ? "✓" : "⧉"}
        </button>
      )}
      <button type="button" className="icon-button" title={props.labels.reload} onClick={props.retry}>
        ↻
      </button>
      {props.looping && props.disable && (
        <button type="button" className="button" onClick={props.disable}>
          {props.labels.disable}
        </button>
      )}
    </div>
  );
}

export function WidgetFallback() {
  return <div className="widget-loading" aria-hidden="true" />;
}

export function LazyBoundary(props: Omit<WidgetErrorBoundaryProps, "children"> & { fallback?: ReactNode; children: ReactNode }) {
  const { fallback, children, ...boundary } = props;
  return (
    <WidgetErrorBoundary {...boundary}>
      <Suspense fallback={fallback === undefined ? <WidgetFallback /> : fallback}>{children}</Suspense>
    </WidgetErrorBoundary>
  );
}
