import { dayOf } from "../lib/dates";
import type { AppConfig, DeviceRecord, Rect } from "../records";
import { isEnabled, type Layout } from "../widgets/layout";
import { isDetachable } from "../widgets/menu";
import type { WidgetModule } from "../widgets/types";

// Rules of the popover shell over plain values.

export const SCROLL_MARGIN = 8;

export interface Band {
  top: number;
  bottom: number;
}

// How far to scroll the body so the section is wholly in view with a margin:
// a section above the view or taller than it lines its top up under the top,
// one below lines its bottom up above the bottom. Figures are divided by the
// page zoom first.
export function scrollToShow(section: Band, view: Band, zoom = 1): number {
  const [top, bottom] = [section.top / zoom, section.bottom / zoom];
  const [viewTop, viewBottom] = [view.top / zoom, view.bottom / zoom];
  if (top < viewTop + SCROLL_MARGIN || bottom - top > viewBottom - viewTop - SCROLL_MARGIN) return top - (viewTop + SCROLL_MARGIN);
  if (bottom > viewBottom - SCROLL_MARGIN) return bottom - (viewBottom - SCROLL_MARGIN);
  return 0;
}

export interface WidgetSeen {
  since?: string;
  last?: Record<string, string>;
}

// Today's mark for every shown widget not marked today; null when nothing changes.
export function markSeenToday(seen: unknown, ids: readonly string[], nowMs: number): WidgetSeen | null {
  const today = dayOf(nowMs);
  const current = (seen !== null && typeof seen === "object" ? seen : {}) as WidgetSeen;
  const last = current.last !== null && typeof current.last === "object" ? current.last : {};
  const fresh = ids.filter((id) => last[id] !== today);
  if (fresh.length === 0) return null;
  return {
    since: typeof current.since === "string" ? current.since : today,
    last: { ...last, ...Object.fromEntries(fresh.map((id) => [id, today])) },
  };
}

export function trayMetricOf(config: AppConfig): { metric: string; fahrenheit: boolean } {
  const metric = typeof config.trayMetric === "string" && config.trayMetric !== "" ? config.trayMetric : config.systemMonitor === true ? "cpu" : "off";
  return { metric, fahrenheit: config.tempUnit === "fahrenheit" };
}

export const TRAY_LAUNCH_MAX = 12;

type Launchable = Pick<WidgetModule, "id" | "multiInstance" | "detachable">;

export function isLaunchable(module: Launchable | undefined, layout: Layout): module is Launchable {
  return module !== undefined && !module.multiInstance && isDetachable(module) && isEnabled(layout, module.id);
}

// [id, display name] of the recently launched widgets that can still be launched.
export function trayLaunchItems<M extends Launchable>(
  recent: unknown,
  find: (id: string) => M | undefined,
  layout: Layout,
  nameOf: (module: M) => string,
  max = TRAY_LAUNCH_MAX,
): [string, string][] {
  const ids = Array.isArray(recent) ? recent.filter((id): id is string => typeof id === "string") : [];
  const items: [string, string][] = [];
  for (const id of ids) {
    const module = find(id);
    if (!isLaunchable(module, layout) || items.some(([seen]) => seen === id)) continue;
    items.push([id, nameOf(module as M)]);
    if (items.length === max) break;
  }
  return items;
}

type PinOut = Pick<WidgetModule, "id" | "headerPin" | "detachable">;

// The pinned-out widgets to bring back in their detached windows.
export function pinOutsToRestore<M extends PinOut>(pinnedOut: DeviceRecord["pinnedOut"], modules: readonly M[], layout: Layout): M[] {
  const ids = Object.keys(pinnedOut ?? {});
  return modules.filter((m) => ids.includes(m.id) && m.headerPin === true && isDetachable(m) && isEnabled(layout, m.id));
}

// A "detached-moved" payload laid over the saved entry: x and y always, the
// size only when both figures came.
export function movedPinOut(saved: Partial<Rect>, moved: { x?: unknown; y?: unknown; w?: unknown; h?: unknown }): Partial<Rect> {
  const number = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
  const next: Partial<Rect> = { ...saved };
  if (number(moved.x)) next.x = moved.x;
  if (number(moved.y)) next.y = moved.y;
  if (number(moved.w) && number(moved.h)) {
    next.w = moved.w;
    next.h = moved.h;
  }
  return next;
}

// Tab bar: the arrow buttons page by the visible width less 40 px, at least 80.
export function tabBarPage(visibleWidth: number): number {
  return Math.max(80, visibleWidth - 40);
}

export const TAB_KEEP_MARGIN = 28;

// The scroll offset that keeps the tab [left, right) in view with a margin;
// offsets are in the strip's content coordinates.
export function keepTabInView(tab: { left: number; right: number }, scrollLeft: number, width: number): number {
  if (tab.left - TAB_KEEP_MARGIN < scrollLeft) return Math.max(0, tab.left - TAB_KEEP_MARGIN);
  if (tab.right + TAB_KEEP_MARGIN > scrollLeft + width) return tab.right + TAB_KEEP_MARGIN - width;
  return scrollLeft;
}

export const DRAG_SCROLL_THRESHOLD = 4;

// The telemetry ping's widget list: the available widgets not turned off, sorted.
export function enabledWidgetIds(modules: readonly WidgetModule[], layout: Layout): string[] {
  return modules
    .filter((module) => isEnabled(layout, module.id))
    .map((module) => module.id)
    .sort();
}

export const COLLAPSED_SLACK_PX = 24;

// A collapsed widget window the user resized past its header and 24 px
// counts as expanded again.
export function resizedOpen(collapsed: boolean, height: number, headHeight: number): boolean {
  return collapsed && height > headHeight + COLLAPSED_SLACK_PX;
}
