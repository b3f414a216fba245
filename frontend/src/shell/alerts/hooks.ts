import { useCallback, useEffect, useRef, useState } from "react";
import { alertList, alertMenu, type AlertItem } from "../../commands/alerts";
import { listen } from "../../host/events";
import { describeError, moduleLogger } from "../../log";
import { safeUnlisten } from "../../log/safe-unlisten";
import { openMenuItems, type OpenMenu } from "./model";
import { preloadedAlerts } from "./preload";

export const log = moduleLogger("alert-win");

// Runs one command of an alert window; a failure is only logged, the alert stays.
export function report(description: string, call: Promise<void>): void {
  call.catch((error: unknown) => {
    log.error(`${description} falló: ${describeError(error)} — el aviso NO se cerró y la alarma puede seguir sonando`);
  });
}

// The live alerts: the boot's list, if it asked, then the back end's list at
// mount and every "alert-changed".
export function useLiveAlerts(label: string): AlertItem[] {
  const [list, setList] = useState<AlertItem[]>(() => preloadedAlerts() ?? []);
  useEffect(() => {
    let alive = true;
    const stop = listen<AlertItem[]>("alert-changed", (event) => {
      if (alive && Array.isArray(event.payload)) setList(event.payload);
    });
    alertList()
      .then((items) => {
        if (!alive) return;
        setList(items);
        const place = `pantalla (${window.screenX}, ${window.screenY}) scale=${window.devicePixelRatio} lógica (${Math.round(window.screenX / window.devicePixelRatio)}, ${Math.round(window.screenY / window.devicePixelRatio)})`;
        log.info(`${label}: montado, ${items.length} alerta(s), viewport ${window.innerWidth}x${window.innerHeight}, ${place}`);
      })
      .catch((error: unknown) => log.error(`${label}: alert_list falló: ${describeError(error)}`));
    return () => {
      alive = false;
      safeUnlisten(stop);
    };
  }, [label]);
  return list;
}

// The open drop-down: closed on every new list; its option count goes to the
// back end whenever it changes, and 0 when the view goes away.
export function useAlertMenu(list: AlertItem[]): { open: OpenMenu | null; toggle: (id: string, action: string) => void } {
  // The menu belongs to the list it was opened on; a new list closes it.
  const [state, setState] = useState<{ open: OpenMenu | null; list: AlertItem[] }>({ open: null, list });
  const open = state.list === list ? state.open : null;
  const sent = useRef(0);
  const items = openMenuItems(list, open);
  useEffect(() => {
    if (items === sent.current) return;
    sent.current = items;
    report(`alert_menu(${items})`, alertMenu(items));
  }, [items]);
  useEffect(
    () => () => {
      if (sent.current !== 0) report("alert_menu(0)", alertMenu(0));
    },
    [],
  );
  const toggle = useCallback(
    (id: string, action: string) =>
      setState((current) => {
        const shown = current.list === list ? current.open : null;
        return { list, open: shown && shown.id === id && shown.action === action ? null : { id, action } };
      }),
    [list],
  );
  return { open, toggle };
}

// A clock that ticks every `ms` while `on`.
export function useTicker(on: boolean, ms: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    const first = window.setTimeout(() => setNow(Date.now()), 0);
    const timer = window.setInterval(() => setNow(Date.now()), ms);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(timer);
    };
  }, [on, ms]);
  return now;
}
