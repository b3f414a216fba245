import { afterPaint, classifyUndoKey, fieldValue, widgetRedo, widgetUndo } from "../store";

export interface UndoKeyDeps {
  undo: (widgetId: string) => Promise<unknown>;
  redo: (widgetId: string) => Promise<unknown>;
  afterPaint: (run: () => void) => void;
}

const STORE_UNDO: UndoKeyDeps = { undo: widgetUndo, redo: widgetRedo, afterPaint: (run) => afterPaint(run) };

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y on a widget's data. In an editable field
// the field undoes its own typing first: the widget's data changes only when
// the key left the field's value as it was. Answers whether the key was one
// of these.
export function handleUndoKey(event: KeyboardEvent, widgetId: string | null, deps: UndoKeyDeps = STORE_UNDO): boolean {
  const key = classifyUndoKey(event, event.target);
  if (key.kind === "none" || widgetId === null) return false;
  const run = () => void (key.dir === "undo" ? deps.undo(widgetId) : deps.redo(widgetId)).catch(() => undefined);
  if (key.kind === "app") {
    event.preventDefault();
    run();
    return true;
  }
  const field = event.target;
  const before = fieldValue(field);
  deps.afterPaint(() => {
    if (fieldValue(field) === before) run();
  });
  return true;
}

const SECTION = "section[data-widget-id]";

// The widget a key is meant for: the one holding the event's target, else the
// focus, else the pointer.
export function widgetOfKey(target: EventTarget | null, pointer: { x: number; y: number } | null): string | null {
  const holder = (node: unknown) => (node instanceof Element ? node.closest<HTMLElement>(SECTION)?.dataset.widgetId : undefined);
  const under = pointer && typeof document.elementFromPoint === "function" ? document.elementFromPoint(pointer.x, pointer.y) : null;
  return holder(target) ?? holder(document.activeElement) ?? holder(under) ?? null;
}
