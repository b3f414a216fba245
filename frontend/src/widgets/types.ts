import type { ComponentType } from "react";
import type { LucideIcon } from "lucide-react";
import type { TextValues } from "../i18n";
import type { FormFactor } from "../lib/platform-flags";

// The record that describes one widget, built in or from a plugin.

export type Platform = FormFactor;

export type MenuEntry = "separator" | MenuItem;

export interface MenuItem {
  key: string;
  label: string;
  icon?: LucideIcon;
  title?: string;
  danger?: boolean;
  disabled?: boolean;
  checked?: boolean;
  onSelect?: () => void;
  submenu?: MenuEntry[];
}

export interface MenuContext {
  t(key: string, values?: TextValues): string;
  tn(key: string, count: number, values?: TextValues): string;
  instance?: string;
}

export interface WidgetBodyProps {
  instance?: string;
}

// The JSON Schema of an agent action's input: an object with named properties.
export interface AgentInputSchema {
  type: "object";
  properties: Record<string, unknown>;
  required?: string[];
  [keyword: string]: unknown;
}

// An operation a widget offers to the assistant and to other widgets
// (widgets/agent holds the argument helpers and the cross-widget call).
export interface AgentAction {
  // snake_case: the widget id (or a short form of it) and a verb, e.g. "tasks_add".
  name: string;
  // English, addressed to the assistant: when to use it and the arguments' formats.
  description: string;
  inputSchema: AgentInputSchema;
  outputSchema?: Record<string, unknown>;
  // Fails by throwing an error whose message the caller is shown.
  handler: (input: Record<string, unknown>) => Promise<unknown>;
}

// A store the widget keeps its data in. A per-instance store's name is the
// prefix before the instance ("metrics" for "metrics.<instance>").
export interface WidgetStore {
  name: string;
  scope?: "global" | "profile";
  perInstance?: boolean;
}

// What a float view is given: its window's label, its id, payload and corner.
export interface FloatViewProps {
  label: string;
  id: string;
  payload: unknown;
  corner: "tr" | "tl" | "br" | "bl";
}

export interface WidgetUndo {
  status(): { canUndo: boolean; canRedo: boolean };
  undo(): void;
  redo(): void;
}

export interface WidgetModule {
  id: string;
  name: string;
  nameKey?: string;
  icon: LucideIcon | ComponentType<{ size?: number }>;
  category: string;
  tags?: string[];
  keywords?: string[];
  platforms?: Platform[];
  lazy?: boolean;
  Component: ComponentType<WidgetBodyProps>;
  Config?: ComponentType;
  HeaderActions?: ComponentType;
  menuActions?: (context: MenuContext) => MenuEntry[];
  // The same, from a chunk of the widget's own, loaded when its menu opens.
  loadMenuActions?: () => Promise<(context: MenuContext) => MenuEntry[]>;
  window?: {
    width?: number;
    height?: number;
    titleKey?: string;
    title?: string;
    resizable?: boolean;
    Component?: ComponentType<WidgetBodyProps>;
  };
  headerPin?: boolean;
  headerUndo?: boolean;
  undoable?: boolean;
  // An undo history of the widget's own, kept apart from the stores' (with
  // `undoable` false); the widget menu offers it, loaded when the menu opens.
  loadUndo?: () => Promise<WidgetUndo>;
  ownUndo?: WidgetUndo;
  init?: () => void | (() => void);
  initWhileDisabled?: boolean;
  notifications?: boolean;
  statusItem?: { align?: "left" | "right"; Component: ComponentType };
  barRow?: { Component: ComponentType };
  agentActions?: AgentAction[];
  // Its data; the widget menu offers backups when there is any.
  stores?: readonly WidgetStore[];
  mcp?: "disabled" | "blocked";
  multiInstance?: boolean;
  onInstanceRenamed?: (oldName: string, newName: string) => void;
  onInstanceRemoved?: (name: string) => void;
  float?: {
    Component: ComponentType<FloatViewProps>;
    CreateForm?: ComponentType<{ onDone: () => void }>;
    nameKey: string;
    icon: LucideIcon;
    width: number;
    height: number;
  };
  overlay?: { Component: ComponentType };
  privateSession?: boolean;
  detachable?: boolean;
  declaredHooks?: string[];
  ensureLoaded?: () => Promise<void>;
  shortcuts?: unknown;
}
