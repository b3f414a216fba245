import { useSyncExternalStore } from "react";
import type { MediaConfig, MediaData, MediaView } from "./store";

// The media widget's three stores held in memory, for vi.mock("./store").

export interface MemoryStore<T extends object> {
  get(): T;
  use(): T;
  set(patch: Partial<T>): Promise<void>;
  mutate(change: (current: T) => T): Promise<void>;
  reset(value: T): void;
}

function memoryStore<T extends object>(initial: T): MemoryStore<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  const change = (next: T) => {
    value = next;
    for (const listener of listeners) listener();
  };
  return {
    get: () => value,
    use: () => useSyncExternalStore(subscribe, () => value),
    set: async (patch) => change({ ...value, ...patch }),
    mutate: async (changer) => change(changer(value)),
    reset: (next) => change(next),
  };
}

export function memoryStores() {
  return {
    mediaData: memoryStore<MediaData>({ version: 1, url: "", watchLater: [], history: [] }),
    mediaView: memoryStore<MediaView>({ version: 1, pos: {} }),
    mediaConfig: memoryStore<MediaConfig>({ version: 1, logHistory: true }),
  };
}
