import { CURRENT_PLATFORM } from "./platform";
import { windowLabel } from "./window-label";

// Floats exist on desktops, outside private sessions.
export function floatsEnabled(label: string = windowLabel()): boolean {
  return CURRENT_PLATFORM === "desktop" && !label.startsWith("private-");
}
