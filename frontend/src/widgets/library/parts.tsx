// The small pieces the library's views share: a flag that clears itself, the
// close button, a row's icon button, and the highlighted row of a list and
// the arrow keys that move it.
import { X } from "../../ui/lucide";
import { useEffect, useState, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";

export function useTimedFlag<T>(ms: number): [T | null, (value: T | null) => void] {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    if (value === null) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setValue(null), ms);
    return () => timers.clearTimeout(timer);
  }, [value, ms]);
  return [value, setValue];
}

export function CloseButton({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className="icon-button" aria-label={t("common.close")} title={t("common.close")} onClick={onClose}>
      <X size={14} aria-hidden="true" />
    </button>
  );
}

// An icon button at a row's end (edit, rename, delete); `danger` marks the
// destructive one.
export function RowButton(props: { label: string; title?: string; danger?: boolean; onClick: (event: MouseEvent) => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={props.danger ? "icon-button danger" : "icon-button"}
      title={props.title ?? props.label}
      aria-label={props.label}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

// The highlighted row, kept within the list's `count` rows and scrolled into
// view when it moves.
export function useHighlightedRow(list: RefObject<HTMLElement | null>, highlight: number, count: number): number {
  const active = Math.min(highlight, Math.max(0, count - 1));
  useEffect(() => {
    list.current?.querySelector(".lib-row.highlighted")?.scrollIntoView?.({ block: "nearest" });
  }, [list, active]);
  return active;
}

// The arrow keys move the highlight over a list of `count` rows; true when
// the key was one of them.
export function moveHighlight(event: KeyboardEvent, active: number, count: number, setHighlight: (index: number) => void): boolean {
  if (event.key === "ArrowDown") setHighlight(Math.min(active + 1, Math.max(0, count - 1)));
  else if (event.key === "ArrowUp") setHighlight(Math.max(active - 1, 0));
  else return false;
  event.preventDefault();
  return true;
}
