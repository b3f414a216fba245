import { parseInstanceWindowLabel } from "../lib/instance";

// Which view a window shows, decided by its label alone.
export type WindowRoute =
  | { kind: "overlay"; id: string }
  | { kind: "private"; id: string }
  | { kind: "detached"; id: string }
  | { kind: "instance"; id: string; instance: string }
  | { kind: "widget"; id: string }
  | { kind: "sticky-note"; tab: string }
  | { kind: "float"; moduleId: string; floatId: string }
  | { kind: "settings" }
  | { kind: "catalog" }
  | { kind: "alert"; monitor: number | null }
  | { kind: "alarm-block"; monitor: number | null }
  | { kind: "alarm-omega"; monitor: number | null }
  | { kind: "crash" }
  | { kind: "rail-menu" }
  | { kind: "popover" };

export type WindowKind = WindowRoute["kind"];

export interface WindowClass {
  label: string;
  route: WindowRoute;
  // Stores of this window stay in memory (the always-persistent ones aside).
  privateSession: boolean;
  // Loads no plugins and starts no widget services.
  light: boolean;
  // Loads the installed plugins: a window that can show a plugin's widget.
  plugins: boolean;
  main: boolean;
}

const FLOAT_LABEL = /^float-([a-z0-9-]{1,64}):([a-z0-9]{1,32})$/;
const LIGHT_KINDS: ReadonlySet<WindowKind> = new Set(["alert", "alarm-block", "alarm-omega", "crash", "rail-menu"]);
// A sticky note shows one note of the notes widget, never a plugin's view.
const PLUGINLESS_KINDS: ReadonlySet<WindowKind> = new Set([...LIGHT_KINDS, "sticky-note"]);

// "<base>" or "<base>-<digits>"; undefined when the label is neither.
function monitorIndex(label: string, base: string): number | null | undefined {
  if (label === base) return null;
  const match = new RegExp(`^${base}-(\\d+)$`).exec(label);
  return match ? Number(match[1]) : undefined;
}

function afterPrefix(label: string, prefix: string): string | null {
  return label.startsWith(prefix) ? label.slice(prefix.length) : null;
}

// The first matching row wins; an id-less widget label falls through to the
// later rows and, in the end, to the popover shell.
function route(label: string): WindowRoute {
  const overlay = afterPrefix(label, "overlay-");
  if (overlay !== null) return { kind: "overlay", id: overlay };
  const privateId = afterPrefix(label, "private-");
  if (privateId) return { kind: "private", id: privateId };
  const detached = afterPrefix(label, "detached-");
  if (detached) return { kind: "detached", id: detached };
  const instance = parseInstanceWindowLabel(label);
  if (instance !== null) return { kind: "instance", ...instance };
  const widget = afterPrefix(label, "widget-");
  if (widget) return { kind: "widget", id: widget };
  const tab = afterPrefix(label, "sticky-note-");
  if (tab) return { kind: "sticky-note", tab };
  const float = FLOAT_LABEL.exec(label);
  if (float) return { kind: "float", moduleId: float[1]!, floatId: float[2]! };
  if (label === "settings") return { kind: "settings" };
  if (label === "catalog") return { kind: "catalog" };
  for (const kind of ["alert", "alarm-block", "alarm-omega"] as const) {
    const monitor = monitorIndex(label, kind);
    if (monitor !== undefined) return { kind, monitor };
  }
  if (label === "crash") return { kind: "crash" };
  if (label === "rail-menu") return { kind: "rail-menu" };
  return { kind: "popover" };
}

export function classifyWindow(label: string): WindowClass {
  const chosen = route(label);
  return {
    label,
    route: chosen,
    privateSession: label.startsWith("private-") || chosen.kind === "float",
    light: LIGHT_KINDS.has(chosen.kind),
    plugins: !PLUGINLESS_KINDS.has(chosen.kind),
    main: chosen.kind === "popover",
  };
}
