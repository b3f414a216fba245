import { useEffect, useState } from "react";
import { emit, listen } from "../../host";
import { isMainWindow } from "../../lib/session";
import { safeUnlisten } from "../../log/safe-unlisten";
import { loaded, useLoadedSet } from "../../widgets";

// The popover's loaded widget set as the widget monitor shows it: the main
// window answers from its own registry, another window asks the popover and
// shows its own set until the answer comes.

const LOADED_MODULES = "trovane:loaded-modules";
const LOADED_MODULES_ASK = "trovane:loaded-modules:ask";
const RELOAD_MAIN = "trovane:reload-main";

export function usePopoverLoaded(): { ids: ReadonlySet<string>; fromMain: boolean } {
  const own = useLoadedSet(loaded);
  const main = isMainWindow();
  const [answer, setAnswer] = useState<ReadonlySet<string> | null>(null);
  useEffect(() => {
    if (main) return;
    let live = true;
    const stop = listen<unknown>(LOADED_MODULES, (event) => {
      if (live && Array.isArray(event.payload)) setAnswer(new Set(event.payload.filter((id): id is string => typeof id === "string")));
    });
    void stop.then(() => emit(LOADED_MODULES_ASK)).catch(() => undefined);
    return () => {
      live = false;
      safeUnlisten(stop);
    };
  }, [main]);
  if (main) return { ids: own, fromMain: true };
  return answer === null ? { ids: own, fromMain: false } : { ids: answer, fromMain: true };
}

export function reloadPopover(): void {
  if (isMainWindow()) window.location.reload();
  else void emit(RELOAD_MAIN).catch(() => undefined);
}
