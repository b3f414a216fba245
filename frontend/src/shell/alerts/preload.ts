import { alertList, type AlertItem } from "../../commands/alerts";

// The live alerts asked for by the boot of an alert window, beside its
// view's code, so the view's first render already has them.
let early: AlertItem[] | null = null;

export function preloadLiveAlerts(): Promise<void> {
  return alertList().then(
    (items) => {
      early = items;
    },
    () => undefined,
  );
}

// The boot's answer (the view asks again at mount all the same).
export function preloadedAlerts(): AlertItem[] | null {
  return early;
}
