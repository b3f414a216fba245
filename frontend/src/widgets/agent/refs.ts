// References to a thing inside a widget, "<widget id>:<id>", e.g. the tasks
// widget's "tasks:<task id>" on the alarms it books.

export interface ScopedRef {
  widgetId: string;
  id: string;
}

export const scopedRef = (widgetId: string, id: string): string => `${widgetId}:${id}`;

export function parseScopedRef(text: string): ScopedRef | null {
  const at = text.indexOf(":");
  if (at <= 0) return null;
  const id = text.slice(at + 1);
  return id === "" ? null : { widgetId: text.slice(0, at), id };
}

// Blanks and control characters (U+0000-U+001F, U+007F).
const isUnsafe = (text: string) => [...text].some((char) => /\s/.test(char) || char.charCodeAt(0) <= 0x1f || char.charCodeAt(0) === 0x7f);

// The canonical form of a stored or received reference, or null when it is
// not one (of `expectedWidgetId` when given).
export function normalizeScopedRef(value: unknown, expectedWidgetId?: string): string | null {
  if (typeof value !== "string") return null;
  const parsed = parseScopedRef(value.trim());
  if (parsed === null) return null;
  const widgetId = parsed.widgetId.trim();
  const id = parsed.id.trim();
  if (widgetId === "" || id === "" || isUnsafe(widgetId) || isUnsafe(id)) return null;
  if (expectedWidgetId !== undefined && widgetId !== expectedWidgetId) return null;
  return scopedRef(widgetId, id);
}
