import { useEffect, useId, useRef, type ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { useI18n } from "../i18n";

// Pieces shared by the shell and the widgets: the modal dialog and the
// empty-state block.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable=""], [contenteditable="true"]';

export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.getClientRects().length > 0 && !element.closest("[hidden]"),
  );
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

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key !== "Tab" || dialog.current === null) return;
    const items = focusableIn(dialog.current);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (event.shiftKey && (at <= 0)) {
      event.preventDefault();
      items[items.length - 1]!.focus();
    } else if (!event.shiftKey && (at < 0 || at === items.length - 1)) {
      event.preventDefault();
      items[0]!.focus();
    }
  };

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

export interface EmptyStateProps {
  module?: string;
  icon?: LucideIcon;
  title: string;
  hint?: string;
  cta?: { label: string; onClick: () => void };
  secondary?: { label: string; onClick: () => void };
  extra?: ReactNode;
}

export function EmptyState({ icon: Icon, title, hint, cta, secondary, extra }: EmptyStateProps) {
  // FIXME: the primary button also counts "emptystate_cta" in the usage statistics.
  return (
    <div className="empty-state" role="note">
      {Icon && <Icon size={26} aria-hidden="true" />}
      <p className="empty-title">{title}</p>
      {hint && <p className="empty-hint">{hint}</p>}
      {cta && (
        <button type="button" className="button-primary" onClick={cta.onClick}>
          {cta.label}
        </button>
      )}
      {secondary && (
        <button type="button" className="button" onClick={secondary.onClick}>
          {secondary.label}
        </button>
      )}
      {extra}
    </div>
  );
}
