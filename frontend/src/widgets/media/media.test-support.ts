import { act, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";
import type { MediaConfig, MediaData, MediaView } from "./store";

// The media widget's three stores held in memory, for vi.mock("./store"),
// and a React root for the component tests.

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

// A root in the document for each test of the calling file, unmounted after it.
export function testRoot(): { container: HTMLDivElement; root: Root } {
  const mounted = {} as { container: HTMLDivElement; root: Root };
  beforeEach(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    mounted.container = document.createElement("div");
    document.body.append(mounted.container);
    mounted.root = createRoot(mounted.container);
  });
  afterEach(() => {
    act(() => mounted.root.unmount());
    mounted.container.remove();
  });
  return mounted;
}
