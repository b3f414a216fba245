import { useEffect, useState } from "react";
import { listen } from "../../host";
import { isMainWindow } from "../../lib/session";
import { safeUnlisten } from "../../log/safe-unlisten";

// Whether the panel is on screen: in the popover window it follows the
// popover's shown and hidden events; everywhere it follows the page.
export function usePanelVisible(): boolean {
  const [popover, setPopover] = useState(true);
  const [page, setPage] = useState(() => typeof document === "undefined" || document.visibilityState !== "hidden");
  useEffect(() => {
    const onPage = () => setPage(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", onPage);
    const main = isMainWindow();
    const shown = main ? listen("popover-shown", () => setPopover(true)) : null;
    const hidden = main ? listen("popover-hidden", () => setPopover(false)) : null;
    return () => {
      document.removeEventListener("visibilitychange", onPage);
      if (shown !== null) safeUnlisten(shown);
      if (hidden !== null) safeUnlisten(hidden);
    };
  }, []);
  return popover && page;
}
