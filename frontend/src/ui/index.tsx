import { useCallback, useEffect, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type RefCallback } from "react";
import type { LucideIcon } from "lucide-react";

// Pieces shared by the shell and the widgets: the empty-state block, the
// key rule of tab lists and the edge scroll of horizontal strips. The modal
// dialog (./modal) and the in-widget tab strip (./tab-strip) are apart, as
// only dialogs and widget views load them.

const measuredZoom = new Map<string, number>();

// The effective interface zoom, which page geometry is divided by: measured
// once per zoom value with an invisible probe 100 px from the left edge;
// the declared zoom (or 1) where the page lays nothing out.
export function pageZoom(): number {
  const declared = getComputedStyle(document.documentElement).zoom;
  const known = measuredZoom.get(declared);
  if (known !== undefined) return known;
  const probe = document.createElement("div");
  probe.style.cssText = "position:fixed;left:100px;top:0;width:1px;height:1px;visibility:hidden;pointer-events:none";
  document.body.append(probe);
  const left = probe.getBoundingClientRect().left;
  probe.remove();
  const fallback = Number(declared);
  const zoom = left > 0 ? Math.round((left / 100) * 1000) / 1000 : Number.isFinite(fallback) && fallback > 0 ? fallback : 1;
  measuredZoom.set(declared, zoom);
  return zoom;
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

export function EmptyState({ module, icon: Icon, title, hint, cta, secondary, extra }: EmptyStateProps) {
  return (
    <div className="empty-state" role="note">
      {Icon && <Icon size={26} aria-hidden="true" />}
      <p className="empty-title">{title}</p>
      {hint && <p className="empty-hint">{hint}</p>}
      {cta && (
        <button
          type="button"
          className="button-primary"
          onClick={() => {
            void import("../usage").then((usage) => usage.logEvent("emptystate_cta", { module }));
            cta.onClick();
          }}
        >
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

// Moves the focus within a tab list with the arrow keys, Home and End;
// keys with a modifier are left alone.
export function onTabListKey(event: ReactKeyboardEvent<HTMLElement>, vertical = false): void {
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
  const tabs = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')];
  const at = tabs.indexOf(document.activeElement as HTMLElement);
  if (at < 0 || tabs.length === 0) return;
  const next = vertical ? "ArrowDown" : "ArrowRight";
  const previous = vertical ? "ArrowUp" : "ArrowLeft";
  let target: number | null = null;
  if (event.key === next) target = (at + 1) % tabs.length;
  else if (event.key === previous) target = (at - 1 + tabs.length) % tabs.length;
  else if (event.key === "Home") target = 0;
  else if (event.key === "End") target = tabs.length - 1;
  if (target === null) return;
  event.preventDefault();
  tabs[target]!.focus();
}

export interface EdgeState {
  left: boolean;
  right: boolean;
}

// Which ends of a horizontal strip hide content, more than 1 px of it.
export function edgesOf(element: { scrollLeft: number; scrollWidth: number; clientWidth: number }): EdgeState {
  return { left: element.scrollLeft > 1, right: element.scrollWidth - element.clientWidth - element.scrollLeft > 1 };
}

// A reference for a horizontal strip and which of its ends hide content.
// While the content overflows, the wheel scrolls the strip sideways instead
// of the page.
export function useEdgeScroll<T extends HTMLElement>(): [RefCallback<T>, EdgeState] {
  const [element, setElement] = useState<T | null>(null);
  const [edges, setEdges] = useState<EdgeState>({ left: false, right: false });
  const ref = useCallback((node: T | null) => setElement(node), []);
  useEffect(() => {
    if (element === null) return;
    const update = () =>
      setEdges((current) => {
        const next = edgesOf(element);
        return next.left === current.left && next.right === current.right ? current : next;
      });
    const onWheel = (event: WheelEvent) => {
      if (element.scrollWidth <= element.clientWidth) return;
      event.preventDefault();
      element.scrollLeft += Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
      update();
    };
    update();
    element.addEventListener("scroll", update, { passive: true });
    element.addEventListener("wheel", onWheel, { passive: false });
    window.addEventListener("resize", update);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    observer?.observe(element);
    return () => {
      element.removeEventListener("scroll", update);
      element.removeEventListener("wheel", onWheel);
      window.removeEventListener("resize", update);
      observer?.disconnect();
    };
  }, [element]);
  return [ref, edges];
}
