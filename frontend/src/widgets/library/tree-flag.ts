import { useSyncExternalStore } from "react";

// Whether the folder-tree dialog is open: one flag for the page, shared by
// the panel and the widget's header button.

let open = false;
const listeners = new Set<() => void>();

export function setTreeOpen(next: boolean): void {
  if (open === next) return;
  open = next;
  for (const listener of listeners) listener();
}

export function useTreeOpen(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => open,
  );
}
