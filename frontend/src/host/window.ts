import { invoke } from "./invoke";
import { currentLabel } from "./location";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

export type WindowTheme = "light" | "dark" | null;

// A handle on one window. The current window's handle names no label in its
// calls: the host then acts on the window the token belongs to, which is the
// window this page really is.
export class WindowHandle {
  readonly label: string;
  private readonly explicit: boolean;

  constructor(label: string, explicit: boolean) {
    this.label = label;
    this.explicit = explicit;
  }

  private call<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${op}`, this.explicit ? { label: this.label, ...args } : args);
  }

  private act(op: string, args: Record<string, unknown> = {}): Promise<void> {
    return this.call<null>(op, args).then(() => undefined);
  }

  show = () => this.act("show");
  hide = () => this.act("hide");
  close = () => this.act("close");
  destroy = () => this.act("destroy");
  setFocus = () => this.act("set_focus");
  minimize = () => this.act("minimize");
  toggleMaximize = () => this.act("toggle_maximize");
  unminimize = () => this.act("unminimize");
  startDragging = () => this.act("start_dragging");
  isVisible = () => this.call<boolean>("is_visible");
  isMinimized = () => this.call<boolean>("is_minimized");
  isFocused = () => this.call<boolean>("is_focused");
  title = () => this.call<string>("title");
  innerSize = () => this.call<PhysicalSize>("inner_size");
  outerSize = () => this.call<PhysicalSize>("outer_size");
  innerPosition = () => this.call<PhysicalPosition>("inner_position");
  outerPosition = () => this.call<PhysicalPosition>("outer_position");
  scaleFactor = () => this.call<number>("scale_factor");
  theme = () => this.call<WindowTheme>("theme");
  currentMonitor = () => this.call<Monitor | null>("current_monitor");
  // Logical pixels unless `logical` is false.
  setSize = (width: number, height: number, logical = true) => this.act("set_size", { width, height, logical });
  // The smallest logical size the user can resize the window to.
  setMinSize = (width: number, height: number) => this.act("set_size_constraints", { min: { width, height } });
  setAlwaysOnTop = (value: boolean) => this.act("set_always_on_top", { value });
  setTheme = (value: WindowTheme) => this.act("set_theme", { value });
}

let current: WindowHandle | null = null;

export function currentWindow(): WindowHandle {
  current ??= new WindowHandle(currentLabel(), false);
  return current;
}

export function windowByLabel(label: string): WindowHandle {
  return new WindowHandle(label, true);
}

export function allWindowLabels(): Promise<string[]> {
  return invoke<string[]>("plugin:window|get_all_windows");
}

export function availableMonitors(): Promise<Monitor[]> {
  return invoke<Monitor[]>("plugin:window|available_monitors");
}

export function primaryMonitor(): Promise<Monitor | null> {
  return invoke<Monitor | null>("plugin:window|primary_monitor");
}

// Follows the current window's focus: the handler hears true when the window
// gains it and false when it loses it, until the answered function is called.
export function onWindowFocusChange(handler: (focused: boolean) => void, target: Window = window): () => void {
  const focused = () => handler(true);
  const blurred = () => handler(false);
  target.addEventListener("focus", focused);
  target.addEventListener("blur", blurred);
  return () => {
    target.removeEventListener("focus", focused);
    target.removeEventListener("blur", blurred);
  };
}
