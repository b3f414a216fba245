import { useEffect } from "react";
import { checkIfStale, startUpdateListeners } from "../updater/flow";

// The popover's page follows the updater's re-checks and reminders, and
// checks again when it comes into view with a stale result; each time the
// panel shows, the plugins' auto-update runs when it is due.
export function useVisibleChecks(desktop: boolean, visible: boolean): void {
  useEffect(() => (desktop ? startUpdateListeners() : undefined), [desktop]);
  useEffect(() => {
    if (desktop && visible) checkIfStale();
  }, [desktop, visible]);
  useEffect(() => {
    if (visible)
      void import("../catalog/auto-update").then(
        (updates) => updates.maybeAutoUpdate(),
        () => undefined,
      );
  }, [visible]);
}
