import { useSyncExternalStore } from "react";
import type { TextValues } from "../../i18n";

// What outlives one mount of the panel within the page: the toast and the
// cell pasting starts from. The header's buttons share it with the panel.

export const TOAST_MS = 1_800;
// How long a copy button shows its check mark.
export const COPIED_MS = 1_200;

export interface Toast {
  key: string;
  values?: TextValues;
  serial: number;
}

let toast: Toast | null = null;
let serial = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of listeners) listener();
}

// A newer toast replaces the running one.
export function showToast(key: string, values?: TextValues): void {
  serial += 1;
  toast = values ? { key, values, serial } : { key, serial };
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    toast = null;
    timer = null;
    notify();
  }, TOAST_MS);
  notify();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useToast(): Toast | null {
  return useSyncExternalStore(
    subscribe,
    () => toast,
    () => toast,
  );
}

let pasteOrigin = "A1";

export function lastFocusedCell(): string {
  return pasteOrigin;
}

export function setLastFocusedCell(id: string): void {
  pasteOrigin = id;
}
