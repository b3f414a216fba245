import { useEffect, useState } from "react";
import { listen } from "../host";
import { isMainWindow } from "../lib/session";
import { safeUnlisten } from "../log/safe-unlisten";

// Whether the panel is on screen: in the popover's window it follows the
// popover's shown and hidden events; in every other window it always is.
export function usePopoverShown(): boolean {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    if (!isMainWindow()) return;
    const shown = listen("popover-shown", () => setVisible(true));
    const hidden = listen("popover-hidden", () => setVisible(false));
    return () => {
      safeUnlisten(shown);
      safeUnlisten(hidden);
    };
  }, []);
  return visible;
}

const visibleListeners = new Set<(visible: boolean | null) => void>();
let visibleNow: boolean | null = null;

// What the popover's shell knows of its window: shown and not minimised.
export function setPopoverVisible(visible: boolean): void {
  visibleNow = visible;
  for (const listener of [...visibleListeners]) listener(visible);
}

// True in every window but "main"; there it follows what the shell told of
// the panel, starting from `initial` until the window answered.
export function usePopoverVisible(initial = true): boolean {
  const [visible, setVisibleState] = useState<boolean | null>(visibleNow);
  useEffect(() => {
    visibleListeners.add(setVisibleState);
    return () => {
      visibleListeners.delete(setVisibleState);
    };
  }, []);
  if (!isMainWindow()) return true;
  return visible ?? initial;
}
