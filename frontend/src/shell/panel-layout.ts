import type { SpaceName } from "../widgets/spaces";

// The panel's three layouts and the docked rail's navigation, as plain rules.

export type PanelMode = "normal" | "right-edge" | "compact-rail";

export const MODE_CYCLE: readonly PanelMode[] = ["normal", "right-edge", "compact-rail"];

export function availableModes(dockingAllowed: boolean, desktop: boolean): PanelMode[] {
  return MODE_CYCLE.filter((mode) => mode === "normal" || (mode === "right-edge" ? dockingAllowed : desktop));
}

// The next available mode after the current one, in cycling order.
export function nextMode(current: PanelMode, available: readonly PanelMode[]): PanelMode {
  const start = MODE_CYCLE.indexOf(current);
  for (let step = 1; step <= MODE_CYCLE.length; step += 1) {
    const mode = MODE_CYCLE[(start + step) % MODE_CYCLE.length]!;
    if (available.includes(mode)) return mode;
  }
  return "normal";
}

// The logo's tooltip names where a click takes the panel.
export function cycleTipKey(target: PanelMode): string {
  if (target === "right-edge") return "app.rightEdge.enter";
  if (target === "compact-rail") return "app.compactRail.enter";
  return "app.rightEdge.exit";
}

export interface SavedLayout {
  rightEdge?: unknown;
  compactRail?: unknown;
  rightEdgeCollapsed?: unknown;
  dockAtLaunch?: unknown;
}

export interface RestoredLayout {
  mode: PanelMode;
  collapsed: boolean;
  // How the back end hears of a restored dock: the full docking, or only the
  // flag (the window kept its place from the last run).
  dock: "full" | "flag" | null;
}

export function restoredLayout(saved: SavedLayout, dockingAllowed: boolean, desktop: boolean): RestoredLayout {
  let mode: PanelMode = desktop && saved.compactRail === true ? "compact-rail" : "normal";
  const collapsed = dockingAllowed && saved.rightEdgeCollapsed === true;
  let dock: RestoredLayout["dock"] = null;
  if (dockingAllowed && (saved.rightEdge === true || saved.dockAtLaunch === true)) {
    mode = "right-edge";
    dock = saved.dockAtLaunch === true ? "full" : "flag";
  }
  return { mode, collapsed, dock };
}

// What the device record keeps of a layout.
export function savedFlags(mode: PanelMode, collapsed: boolean): { rightEdge: boolean; compactRail: boolean; rightEdgeCollapsed: boolean } {
  return { rightEdge: mode === "right-edge", compactRail: mode === "compact-rail", rightEdgeCollapsed: collapsed };
}

// The docked rail: the open space, the tab whose widgets the body shows, and
// the tab whose widget list is unfolded.
export interface DockNav {
  space: SpaceName | null;
  tab: string | null;
  listing: string | null;
}

export const DOCK_CLOSED: DockNav = { space: null, tab: null, listing: null };

export function selectDockSpace(nav: DockNav, space: SpaceName): DockNav {
  return nav.space === space ? DOCK_CLOSED : { space, tab: null, listing: null };
}

// A single click opens the tab, or closes it when it is the open one; the
// list stays unfolded only when it is that tab's.
export function clickDockTab(nav: DockNav, tab: string): DockNav {
  return { ...nav, tab: nav.tab === tab ? null : tab, listing: nav.listing === tab ? tab : null };
}

export function toggleDockList(nav: DockNav, tab: string): DockNav {
  return { ...nav, listing: nav.listing === tab ? null : tab };
}

export interface Press {
  tab: string;
  at: number;
  x: number;
  y: number;
}

export const DOUBLE_CLICK_MS = 450;
export const DOUBLE_CLICK_PX = 6;

// Two clicks on the same tab within 450 ms and 6 px, or a click event that
// reports its second click.
export function isDockDoubleClick(previous: Press | null, press: Press, detail: number): boolean {
  if (detail >= 2) return true;
  if (previous === null || previous.tab !== press.tab) return false;
  return press.at - previous.at <= DOUBLE_CLICK_MS && Math.hypot(press.x - previous.x, press.y - previous.y) <= DOUBLE_CLICK_PX;
}

const CONTROL_TAGS = new Set(["BUTTON", "A", "INPUT", "SELECT", "TEXTAREA", "OPTION", "LABEL", "SUMMARY", "VIDEO", "AUDIO", "CANVAS"]);
const CONTROL_ROLES = new Set(["button", "tab", "link", "textbox", "checkbox", "menuitem"]);

// The control a press landed on, on the way up to the drag region; null when
// the press may drag the window.
export function dragBlocker(target: Element | null, region: Element): Element | null {
  for (let element = target; element !== null; element = element.parentElement) {
    if (CONTROL_TAGS.has(element.tagName)) return element;
    if (CONTROL_ROLES.has(element.getAttribute("role") ?? "")) return element;
    if (element.hasAttribute("data-no-drag") || element.hasAttribute("data-clickable")) return element;
    const editable = element.getAttribute("contenteditable");
    if (editable !== null && editable !== "false") return element;
    if (element === region) return null;
  }
  return null;
}
