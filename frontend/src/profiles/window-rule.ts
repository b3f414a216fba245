// What a profile switch does with each open window, by its label. Windows
// that show one profile's data go; windows of the frame, private and floating
// windows and alerts stay.

export type WindowAction = "destroy" | "keep" | "close";

const DESTROYED_PREFIXES = ["sticky-note-", "detached-"];
const KEPT_LABELS = new Set(["main", "crash", "rail-menu"]);
const KEPT_PREFIXES = ["private-", "float-", "alert", "alarm-block", "alarm-omega"];

export function windowActionAtSwitch(label: string): WindowAction {
  if (DESTROYED_PREFIXES.some((prefix) => label.startsWith(prefix))) return "destroy";
  if (KEPT_LABELS.has(label) || KEPT_PREFIXES.some((prefix) => label.startsWith(prefix))) return "keep";
  return "close";
}
