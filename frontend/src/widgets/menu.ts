import type { MenuContext, MenuEntry, MenuItem, WidgetModule } from "./types";

// The rules behind the widget menu's entries, the launch submenu and the
// sizes a widget window opens at, as plain functions.

export function hasAgentTools(module: Pick<WidgetModule, "agentActions" | "declaredHooks" | "mcp">): boolean {
  if (module.mcp === "blocked") return false;
  return module.agentActions !== undefined || (module.declaredHooks ?? []).includes("agentActions");
}

export interface McpLists {
  mcpDisabledModules?: readonly string[];
  mcpEnabledModules?: readonly string[];
}

export function isAgentExposed(module: Pick<WidgetModule, "id" | "mcp">, lists: McpLists): boolean {
  if (module.mcp === "blocked") return false;
  if (module.mcp === "disabled") return (lists.mcpEnabledModules ?? []).includes(module.id);
  return !(lists.mcpDisabledModules ?? []).includes(module.id);
}

// Writes both lists, each only for the stance it belongs to.
export function setAgentExposed(
  module: Pick<WidgetModule, "id" | "mcp">,
  lists: McpLists,
  show: boolean,
): { mcpDisabledModules: string[]; mcpEnabledModules: string[] } {
  const disabled = (lists.mcpDisabledModules ?? []).filter((id) => id !== module.id);
  const enabled = (lists.mcpEnabledModules ?? []).filter((id) => id !== module.id);
  if (module.mcp === "disabled") return { mcpDisabledModules: disabled, mcpEnabledModules: show ? [...enabled, module.id] : enabled };
  return { mcpDisabledModules: show ? disabled : [...disabled, module.id], mcpEnabledModules: enabled };
}

export function isDetachable(module: Pick<WidgetModule, "detachable">): boolean {
  return module.detachable !== false;
}

export const LAUNCH_RECENTS_MAX = 6;

// "Launch widget": search first, then the recent launchable widgets
// ([id, display name], most recent first, at most six).
export function launchSubmenu(t: MenuContext["t"], recents: readonly [string, string][], actions: { search?: () => void; launch(id: string): void }): MenuItem {
  const recent: MenuEntry[] = recents
    .slice(0, LAUNCH_RECENTS_MAX)
    .map(([id, name]) => ({ key: `launch:${id}`, label: name, onSelect: () => actions.launch(id) }));
  return {
    key: "launch",
    label: t("app.launchWidget"),
    title: t("app.launchWidgetHint"),
    submenu: [
      // Search opens the palette; without one in this window the entry is left out.
      ...(actions.search ? [{ key: "launch-search", label: t("app.launchSearch"), title: t("app.launchSearchHint"), onSelect: actions.search }] : []),
      ...(recent.length > 0 && actions.search ? ["separator" as const] : []),
      ...recent,
    ],
  };
}

export interface ContentSize {
  w: number;
  h: number;
}

export const SECTION_PADDING = 24;
export const HEAD_GAP = 10;
export const WINDOW_HEAD = 36;
export const WINDOW_PADDING = 28;
export const MAX_MEASURE = 4000;
export const MIN_CHANGE = 2;

export function contentSize(section: { width: number; height: number }, headHeight: number): ContentSize | null {
  const w = section.width - SECTION_PADDING;
  const h = section.height - SECTION_PADDING - headHeight - HEAD_GAP;
  return w > 0 && h > 0 ? { w, h } : null;
}

export function sizeWorthSaving(saved: ContentSize | undefined, next: ContentSize): boolean {
  const w = Math.round(next.w);
  const h = Math.round(next.h);
  if (!Number.isFinite(w) || !Number.isFinite(h) || w <= 0 || h <= 0 || w > MAX_MEASURE || h > MAX_MEASURE) return false;
  if (saved === undefined) return true;
  return Math.abs(saved.w - w) >= MIN_CHANGE || Math.abs(saved.h - h) >= MIN_CHANGE;
}

export type SizeOrigin = "live" | "remembered" | "declared" | "default";

export function detachSize(
  live: ContentSize | null,
  remembered: ContentSize | undefined,
  declared: { width?: number; height?: number } | undefined,
): { width: number; height: number; origin: SizeOrigin } {
  const measured = live ?? remembered;
  if (measured) {
    return {
      width: Math.round(measured.w + WINDOW_PADDING),
      height: Math.round(measured.h + WINDOW_HEAD + WINDOW_PADDING),
      origin: live ? "live" : "remembered",
    };
  }
  const width = declared?.width;
  const height = declared?.height;
  return {
    width: width ?? 380,
    height: height ?? 420,
    origin: width !== undefined || height !== undefined ? "declared" : "default",
  };
}
