import { ChevronLeft, ChevronRight } from "../ui/lucide";
import { useCallback, useEffect, useRef, type ReactNode } from "react";
import { useI18n } from "../i18n";
import { DRAG_SCROLL_THRESHOLD, keepTabInView, tabBarPage } from "./rules";
import { onTabListKey, useEdgeScroll } from "../ui";

// The tab bar's scrolling list: wheel and drag scrolling, arrow buttons at an
// end that hides tabs, and the active tab kept in view.
export function ScrollingTabList(props: { label: string; active: string | null; children: ReactNode }) {
  const { t } = useI18n();
  const [edgeRef, edges] = useEdgeScroll<HTMLDivElement>();
  const list = useRef<HTMLDivElement | null>(null);
  const drag = useRef<{ x: number; scrollLeft: number; moved: boolean; pointer: number } | null>(null);
  const ref = useCallback(
    (node: HTMLDivElement | null) => {
      list.current = node;
      edgeRef(node);
    },
    [edgeRef],
  );

  useEffect(() => {
    const element = list.current;
    const tab = element?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]');
    if (!element || !tab) return;
    const left = tab.offsetLeft - element.offsetLeft;
    element.scrollLeft = keepTabInView({ left, right: left + tab.offsetWidth }, element.scrollLeft, element.clientWidth);
  }, [props.active]);

  const page = (direction: 1 | -1) => {
    const element = list.current;
    if (element) element.scrollBy({ left: direction * tabBarPage(element.clientWidth), behavior: "smooth" });
  };

  return (
    <>
      {edges.left && (
        <button type="button" className="icon-button tab-arrow" aria-label={t("app.prevTabs")} title={t("app.prevTabs")} onClick={() => page(-1)}>
          <ChevronLeft size={14} />
        </button>
      )}
      <div
        ref={ref}
        className="tabs"
        role="tablist"
        aria-label={props.label}
        onKeyDown={(event) => onTabListKey(event)}
        onPointerDown={(event) => {
          if (event.button !== 0 || !list.current) return;
          drag.current = { x: event.clientX, scrollLeft: list.current.scrollLeft, moved: false, pointer: event.pointerId };
        }}
        onPointerMove={(event) => {
          const state = drag.current;
          if (!state || !list.current) return;
          const dx = event.clientX - state.x;
          if (!state.moved && Math.abs(dx) <= DRAG_SCROLL_THRESHOLD) return;
          if (!state.moved) list.current.setPointerCapture?.(state.pointer);
          state.moved = true;
          list.current.scrollLeft = state.scrollLeft - dx;
        }}
        onPointerUp={() => {
          // The click that ends a drag, when one comes, reaches onClickCapture
          // before this timer runs.
          if (drag.current?.moved) setTimeout(() => (drag.current = null), 0);
          else drag.current = null;
        }}
        onPointerCancel={() => (drag.current = null)}
        onClickCapture={(event) => {
          if (drag.current?.moved) {
            event.preventDefault();
            event.stopPropagation();
          }
          drag.current = null;
        }}
      >
        {props.children}
      </div>
      {edges.right && (
        <button type="button" className="icon-button tab-arrow" aria-label={t("app.moreTabs")} title={t("app.moreTabs")} onClick={() => page(1)}>
          <ChevronRight size={14} />
        </button>
      )}
    </>
  );
}
