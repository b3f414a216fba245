// An alert as the back end lists it, quiet in every flag unless the test
// sets one.
import type { AlertItem } from "../../commands/alerts";

export function alertItem(id: string, flags: Partial<AlertItem> = {}): AlertItem {
  return {
    id,
    source: "alarms",
    title: "",
    body: id,
    note: "",
    sticky: false,
    blocking: false,
    omega: false,
    omega_hold_s: 0,
    auto_ms: 0,
    at_ms: 0,
    actions: [],
    menus: [],
    round: 0,
    level: "",
    sound: "",
    notify_fallback: null,
    away: false,
    due_ms: null,
    group: "",
    ...flags,
  };
}
