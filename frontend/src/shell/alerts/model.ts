import type { AlertItem } from "../../commands/alerts";

// Pure rules of the alert windows' views.

export type AlertSurface = "banner" | "card" | "omega";

const BASES: ReadonlyArray<[string, AlertSurface]> = [
  ["alert", "banner"],
  ["alarm-block", "card"],
  ["alarm-omega", "omega"],
];

// The surface of an alert window's label and its monitor number (null for the
// owner window); null for any other label.
export function alertSurface(label: string): { surface: AlertSurface; monitor: number | null } | null {
  for (const [base, surface] of BASES) {
    if (label === base) return { surface, monitor: null };
    const match = new RegExp(`^${base}-(\\d+)$`).exec(label);
    if (match) return { surface, monitor: Number(match[1]) };
  }
  return null;
}

export const BANNER_ROWS = 3;

// The banner's alerts, newest first: no cards, and only the sticky ones on a clone.
export function bannerAlerts(list: AlertItem[], clone: boolean): AlertItem[] {
  return [...list].reverse().filter((alert) => !alert.blocking && (!clone || alert.sticky));
}

export function cardAlert(list: AlertItem[]): AlertItem | null {
  for (let index = list.length - 1; index >= 0; index--) {
    const alert = list[index]!;
    if (alert.blocking && !alert.omega) return alert;
  }
  return null;
}

export function omegaAlert(list: AlertItem[]): AlertItem | null {
  for (let index = list.length - 1; index >= 0; index--) {
    if (list[index]!.omega) return list[index]!;
  }
  return null;
}

// Whole seconds left of the full-screen notice's hold, never below 0.
export function holdRemaining(alert: Pick<AlertItem, "at_ms" | "omega_hold_s">, now: number): number {
  const until = alert.at_ms + (alert.omega_hold_s ?? 0) * 1000;
  return Math.max(0, Math.ceil((until - now) / 1000));
}

// An action's caption: its text when the language has one, else the id itself.
export function actionLabel(id: string, lookup: (key: string) => string): string {
  const key = `alert.action.${id}`;
  const text = lookup(key);
  return text === key || text === "" ? id : text;
}

export interface OpenMenu {
  id: string;
  action: string;
}

// Options of the open drop-down; 0 when none is open or its alert or menu is gone.
export function openMenuItems(list: AlertItem[], open: OpenMenu | null): number {
  if (!open) return 0;
  const alert = list.find((item) => item.id === open.id);
  const menu = alert?.menus.find((item) => item.action === open.action);
  return menu ? menu.options.length : 0;
}

export function clockText(ms: number): string {
  const date = new Date(ms);
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

// Within this long of a card arriving, Enter does nothing: the user may be typing elsewhere.
export const ENTER_GRACE_MS = 1500;
