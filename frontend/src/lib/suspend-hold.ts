import { useEffect } from "react";

// The views that keep the panel from being suspended while it is hidden (an
// editor with unsaved changes): a count of holds for the whole page.

let holds = 0;

// Takes a hold; the function it answers gives it back, once.
export function holdSuspend(): () => void {
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
  };
}

export function suspendHeld(): boolean {
  return holds > 0;
}

// Holds the panel awake while `active` is true.
export function useSuspendHold(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    return holdSuspend();
  }, [active]);
}
