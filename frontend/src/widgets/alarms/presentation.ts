import { useEffect, useState } from "react";
import { presentationState } from "../../commands/presentation";
import { listen } from "../../host";
import { safeUnlisten } from "../../log/safe-unlisten";

// Whether the presentation mode is on: asked once when the form opens, then
// followed through "presentation-changed". A failed question reads as off.
export function usePresentationOn(): boolean {
  const [on, setOn] = useState(false);
  useEffect(() => {
    let live = true;
    const stop = listen<unknown>("presentation-changed", (event) => {
      if (live) setOn((event.payload as { on?: unknown } | null)?.on === true);
    });
    presentationState().then(
      (state) => live && setOn(state.on === true),
      () => undefined,
    );
    return () => {
      live = false;
      safeUnlisten(stop);
    };
  }, []);
  return on;
}
