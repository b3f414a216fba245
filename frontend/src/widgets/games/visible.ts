import { useEffect, useState } from "react";
import { usePopoverShown } from "../popover-shown";

// Whether the panel is on screen: in the popover window it follows the
// popover's shown and hidden events; everywhere it follows the page.
export function usePanelVisible(): boolean {
  const popover = usePopoverShown();
  const [page, setPage] = useState(() => typeof document === "undefined" || document.visibilityState !== "hidden");
  useEffect(() => {
    const onPage = () => setPage(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", onPage);
    return () => document.removeEventListener("visibilitychange", onPage);
  }, []);
  return popover && page;
}
