import type { NoticeRecord } from "../../records";

// The notification centre's rules: the rows it lists, the names of their
// sources and the badges a row carries.

type T = (key: string, values?: Record<string, string | number>) => string;

// A notice that arrived more than this after its due moment shows as late.
export const LATE_AFTER_MS = 60_000;

// Newest first; rows of the same moment keep the order they were recorded in, newest first too.
export function centreRows(records: readonly NoticeRecord[]): NoticeRecord[] {
  return records
    .map((record, index) => ({ record, index }))
    .sort((a, b) => b.record.at_ms - a.record.at_ms || b.index - a.index)
    .map(({ record }) => record);
}

// The sources the centre names beyond the widgets: the longer list of the
// notification sources.
const SOURCE_KEYS: Record<string, string> = {
  agent: "settings.mcp.notifySource",
  updater: "notifCenter.source.updater",
  tray: "notifCenter.source.tray",
  sendto: "sendto.name",
  settings: "settings.title",
};

// A widget's name, the name of one of the other sources, or the source id itself.
export function sourceName(source: string, t: T, widgetName: (id: string) => string | null): string {
  if (source === "timer") return "Timer";
  const key = SOURCE_KEYS[source];
  if (key !== undefined) {
    const text = t(key);
    return text === key ? source : text;
  }
  return widgetName(source) ?? source;
}

export type Badge = "missed" | "muted" | "denied" | "failed" | "suppressed" | "blocking" | "late";

export function rowBadges(record: NoticeRecord): Badge[] {
  const badges: Badge[] = [];
  if (record.missed === true) badges.push("missed");
  if (record.via === "suppressed") badges.push(record.reason ?? "suppressed");
  if (record.via === "alert" && (record.rung === "blocking" || record.rung === "omega")) badges.push("blocking");
  if (typeof record.due_ms === "number" && record.at_ms - record.due_ms > LATE_AFTER_MS) badges.push("late");
  return badges;
}

// The text key and hint key of a badge.
export function badgeKeys(badge: Badge): { label: string; hint: string } {
  if (badge === "late") return { label: "notifCenter.late", hint: "notifCenter.lateHint" };
  return { label: `notifCenter.badge.${badge}`, hint: `notifCenter.badge.${badge}Hint` };
}

// Identifies one row among rows that may share a key (the same notice again after the duplicate window).
export const rowId = (record: NoticeRecord): string => `${record.key}@${record.at_ms}`;
