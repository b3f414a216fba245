import { useEffect, useRef } from "react";
import { setTrayRightAligned } from "../../commands/windows";
import { listen } from "../../host";
import { describeError, moduleLogger } from "../../log";
import { safeUnlisten } from "../../log/safe-unlisten";
import { deviceStore } from "../../records";
import { movedPinOut } from "../rules";

const MOVE_SAVE_MS = 600;
const log = moduleLogger("popover");

// An id, {id} or nothing.
function idOf(payload: unknown): string | undefined {
  if (typeof payload === "string") return payload;
  const id = (payload as { id?: unknown } | null | undefined)?.id;
  return typeof id === "string" ? id : undefined;
}

export interface ShellEventHandlers {
  // A widget's own window closed.
  widgetClosed: (id: string) => void;
  launchWidget: (id: string) => void;
  openModuleWindow: (id: string) => void;
  gotoWidget: (id: string) => void;
  // Another part of this page asks for a tab.
  switchTab: (name: string) => void;
  openSettings: () => void;
  // The palette in launch mode with an empty query.
  openLaunch: () => void;
  openCatalog: (id: string | undefined) => void;
  // Parts that plug into the shell; an event without its handler is logged.
  openNotifCenter?: () => void;
  enterDocked?: () => void;
  startTour?: () => void;
  reopenOnboarding?: () => void;
}

function missing(event: string): void {
  log.info(`${event}: todavía no hay quien lo atienda en este panel`);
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
        const id = idOf(event.payload);
        if (id !== undefined) latest.current.gotoWidget(id);
      }),
      listen("open-settings", () => latest.current.openSettings()),
      listen("open-launch", () => latest.current.openLaunch()),
      listen("open-notif-center", () => (latest.current.openNotifCenter ?? (() => missing("open-notif-center")))()),
      listen<unknown>("trovane:open-catalog", (event) => latest.current.openCatalog(idOf(event.payload))),
      listen("trovane:start-tour", () => (latest.current.startTour ?? (() => missing("trovane:start-tour")))()),
      listen("trovane:reopen-onboarding", () => (latest.current.reopenOnboarding ?? (() => missing("trovane:reopen-onboarding")))()),
      listen<{ source?: unknown; action?: unknown }>("alert-action", (event) => {
        if (event.payload?.source !== "tray") return;
        const action = event.payload.action;
        if (action === "pinright") {
          void deviceStore().set({ trayRightAligned: true });
          setTrayRightAligned(true).catch((error: unknown) => log.warn(`set_tray_right_aligned: ${describeError(error)}`));
        } else if (action === "dockmode") {
          (latest.current.enterDocked ?? (() => missing("dockmode")))();
        } else {
          log.info(`alert-action del ícono: acción desconocida ${JSON.stringify(action)}`);
        }
      }),
      listen<string>("detached-dismissed", (event) => {
        void deviceStore().mutate((current) => {
          const { [event.payload]: _gone, ...rest } = current.pinnedOut ?? {};
          void _gone;
          return { ...current, pinnedOut: rest };
        });
      }),
    ];
    const text = (run: (detail: string) => void) => (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail === "string") run(detail);
    };
    const pageEvents: [string, (event: Event) => void][] = [
      ["trovane:shell-switch-tab", text((name) => latest.current.switchTab(name))],
      ["trovane:shell-reveal-widget", text((id) => latest.current.gotoWidget(id))],
      ["trovane:shell-launch-widget", text((id) => latest.current.launchWidget(id))],
      ["trovane:open-catalog", (event) => latest.current.openCatalog(idOf((event as CustomEvent<unknown>).detail))],
      ["trovane:open-notif-center", () => (latest.current.openNotifCenter ?? (() => missing("trovane:open-notif-center")))()],
      ["trovane:start-tour", () => (latest.current.startTour ?? (() => missing("trovane:start-tour")))()],
      ["trovane:reopen-onboarding", () => (latest.current.reopenOnboarding ?? (() => missing("trovane:reopen-onboarding")))()],
    ];
    for (const [name, handler] of pageEvents) window.addEventListener(name, handler);
    return () => {
      for (const subscription of subscriptions) safeUnlisten(subscription);
      for (const timer of moveTimers.values()) clearTimeout(timer);
      for (const [name, handler] of pageEvents) window.removeEventListener(name, handler);
    };
  }, []);
}
