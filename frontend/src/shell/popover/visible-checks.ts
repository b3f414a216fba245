import { useEffect } from "react";
import { firstFramePainted } from "../../lib/first-frame";
import { checkIfStale, startUpdateListeners } from "../updater/flow";

// The popover's page follows the updater's re-checks and reminders, and
// checks again when it comes into view with a stale result; each time the
// panel shows, the plugins' auto-update runs when it is due (its code comes
// after the first frame).
export function useVisibleChecks(desktop: boolean, visible: boolean): void {
  useEffect(() => (desktop ? startUpdateListeners() : undefined), [desktop]);
  useEffect(() => {
    if (desktop && visible) checkIfStale();
  }, [desktop, visible]);
  useEffect(() => {
    if (visible)
      void firstFramePainted()
        .then(() => import("../catalog/auto-update"))
        .then(
          (updates) => updates.maybeAutoUpdate(),
          () => undefined,
        );
  }, [visible]);
}
