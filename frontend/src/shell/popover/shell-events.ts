import { useEffect, useRef } from "react";
import { listen } from "../../host";
import { safeUnlisten } from "../../log/safe-unlisten";
import { deviceStore } from "../../records";
import { movedPinOut } from "../rules";

const MOVE_SAVE_MS = 600;

export interface ShellEventHandlers {
  // A widget's own window closed.
  widgetClosed: (id: string) => void;
  launchWidget: (id: string) => void;
  openModuleWindow: (id: string) => void;
  gotoWidget: (id: string) => void;
  // Another part of this page asks for a tab.
  switchTab: (name: string) => void;
}

// Events of the back end and of the other windows. Subscribes once; each
// event reaches the handlers of the latest render. A pinned-out widget's
// moves (saved after they settle) and dismissal update its pin-out memory.
export function useShellEvents(handlers: ShellEventHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const moveTimers = new Map<string, ReturnType<typeof setTimeout>>();
    const subscriptions = [
      listen<string>("widget-closed", (event) => latest.current.widgetClosed(event.payload)),
      listen<string>("launch-widget", (event) => {
        if (typeof event.payload === "string") latest.current.launchWidget(event.payload);
      }),
      listen<string>("open-module-window", (event) => {
        if (typeof event.payload === "string") latest.current.openModuleWindow(event.payload);
      }),
      listen<{ id?: unknown; x?: unknown; y?: unknown; w?: unknown; h?: unknown }>("detached-moved", (event) => {
        const id = event.payload?.id;
        if (typeof id !== "string") return;
        clearTimeout(moveTimers.get(id));
        const moved = event.payload;
        moveTimers.set(
          id,
          setTimeout(() => {
            moveTimers.delete(id);
            void deviceStore().mutate((current) => {
              const saved = current.pinnedOut?.[id];
              return saved === undefined ? current : { ...current, pinnedOut: { ...current.pinnedOut, [id]: movedPinOut(saved, moved) } };
            });
          }, MOVE_SAVE_MS),
        );
      }),
      listen<unknown>("trovane:goto-widget", (event) => {
        const payload = event.payload as string | { id?: string };
        const id = typeof payload === "string" ? payload : payload?.id;
        if (typeof id === "string") latest.current.gotoWidget(id);
      }),
      listen<string>("detached-dismissed", (event) => {
        void deviceStore().mutate((current) => {
          const { [event.payload]: _gone, ...rest } = current.pinnedOut ?? {};
          void _gone;
          return { ...current, pinnedOut: rest };
        });
      }),
    ];
    const onWindowTab = (event: Event) => {
      const detail = (event as CustomEvent<string>).detail;
      if (typeof detail === "string") latest.current.switchTab(detail);
    };
    window.addEventListener("trovane:shell-switch-tab", onWindowTab);
    return () => {
      for (const subscription of subscriptions) safeUnlisten(subscription);
      for (const timer of moveTimers.values()) clearTimeout(timer);
      window.removeEventListener("trovane:shell-switch-tab", onWindowTab);
    };
  }, []);
}
