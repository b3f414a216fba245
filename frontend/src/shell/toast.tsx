import { X } from "../ui/lucide";
import { useEffect, useState } from "react";
import { useI18n, type Translator } from "../i18n";

// The main window's toast: one at a time, 8,000 ms.

export interface ToastContent {
  message: string;
  action?: { label: string; run: () => void };
  // Names what the toast is about, so that it can be withdrawn once moot.
  key?: string;
}

type Build = (t: Translator["t"]) => ToastContent;
interface Host {
  show(build: Build): void;
  withdraw(key: string): void;
}

let host: Host | null = null;
const TOAST_MS = 8000;

// Answers whether a toast host is listening.
export function announce(build: Build): boolean {
  if (host === null) return false;
  host.show(build);
  return true;
}

// Removes the toast on screen when it carries this key.
export function withdrawToast(key: string): void {
  host?.withdraw(key);
}

export function ToastHost() {
  const { t } = useI18n();
  const [toast, setToast] = useState<{ content: ToastContent; serial: number } | null>(null);
  useEffect(() => {
    let serial = 0;
    host = {
      show: (build) => setToast({ content: build(t), serial: ++serial }),
      withdraw: (key) => setToast((current) => (current?.content.key === key ? null : current)),
    };
    return () => {
      host = null;
    };
  }, [t]);
  useEffect(() => {
    if (toast === null) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);
  if (toast === null) return null;
  return (
    <div className="toast" role="status" data-toast>
      <span>{toast.content.message}</span>
      {toast.content.action && (
        <button
          type="button"
          className="button"
          onClick={() => {
            toast.content.action!.run();
            setToast(null);
          }}
        >
          {toast.content.action.label}
        </button>
      )}
      <button type="button" className="icon-button" aria-label={t("common.close")} onClick={() => setToast(null)}>
        <X size={14} />
      </button>
    </div>
  );
}
