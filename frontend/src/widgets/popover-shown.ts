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
