import { useEffect, useId, useRef, type ReactNode } from "react";
import { useI18n } from "../i18n";

// The modal dialog and the focus rules it keeps; apart from ./index so that
// only the code that opens a dialog loads it.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable=""], [contenteditable="true"]';

export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => element.getClientRects().length > 0 && !element.closest("[hidden]"));
}

// Keeps Tab and Shift+Tab cycling among the focusable elements of `root`.
export function trapTab(event: React.KeyboardEvent, root: Element | null): void {
  if (event.key !== "Tab" || root === null) return;
  const items = focusableIn(root);
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  if (event.shiftKey && at <= 0) {
    event.preventDefault();
    items[items.length - 1]!.focus();
  } else if (!event.shiftKey && (at < 0 || at === items.length - 1)) {
    event.preventDefault();
    items[0]!.focus();
  }
}

export interface ModalProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  sectionClassName?: string;
  cardClassName?: string;
  headerAction?: ReactNode;
  closeOnEscape?: boolean;
}

export function Modal({ title, onClose, children, sectionClassName = "settings-section", cardClassName, headerAction, closeOnEscape = false }: ModalProps) {
  const { t } = useI18n();
  const dialog = useRef<HTMLDivElement>(null);
  const section = useRef<HTMLElement>(null);
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const root = dialog.current;
    if (root && !root.contains(document.activeElement)) {
      const first = (section.current && focusableIn(section.current)[0]) ?? focusableIn(root)[0];
      first?.focus();
    }
    return () => {
      const now = document.activeElement;
      if (before?.isConnected && (now === null || now === document.body)) before.focus();
    };
  }, []);

  useEffect(() => {
    if (!closeOnEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || dialog.current === null) return;
      const inside = dialog.current.contains(event.target as Node);
      const dialogs = document.querySelectorAll('[role="dialog"]');
      if (!inside && dialogs[dialogs.length - 1] !== dialog.current) return;
      event.preventDefault();
      event.stopPropagation();
      onCloseRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [closeOnEscape]);

  const onKeyDown = (event: React.KeyboardEvent) => trapTab(event, dialog.current);

  return (
    <div className="modal-backdrop" onClick={() => onClose()}>
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={`modal-card${cardClassName ? ` ${cardClassName}` : ""}`}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        <header className="modal-head">
          <h2 id={titleId}>{title}</h2>
          {headerAction}
          <button type="button" className="icon-button" aria-label={t("common.close")} onClick={() => onClose()}>
            ×
          </button>
        </header>
        <section ref={section} className={sectionClassName}>
          {children}
        </section>
      </div>
    </div>
  );
}
