import { useEffect, useRef } from "react";

// While `active`, Escape closes what is open over the page (a menu, a
// picker) and nothing else hears it: it is caught before every other key
// handler of the window and marked as handled, so the window's own Escape
// (hiding the popover, closing a window) leaves it alone.
export function useEscapeCloses(onClose: () => void, active = true): void {
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      latest.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);
}

// A key handler for a form over its view: Escape closes it and goes no
// further up.
export function escapeCloses(onClose: () => void) {
  return (event: { key: string; stopPropagation(): void }) => {
    if (event.key !== "Escape") return;
    event.stopPropagation();
    onClose();
  };
}
