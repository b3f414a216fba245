import { act, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { SettingsSectionProps } from "../frame";

// A fake host for the section tests: the bridge's commands answered from a
// table, and stores held in memory that re-render the views that use them.

export type Answer = (args: Record<string, unknown>) => unknown;

export class FakeBridge {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private answers = new Map<string, Answer>();

  answer(command: string, answer: Answer): void {
    this.answers.set(command, answer);
  }

  // Every command is refused unless answered; a thrown value rejects the call.
  invoke = async (command: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ command, args });
    const answer = this.answers.get(command);
    if (answer === undefined) throw `unknown command ${command}`;
    return answer(args);
  };

  sent(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  reset(): void {
    this.calls.length = 0;
    this.answers.clear();
  }
}

export interface FakeStore<T extends object> {
  readonly name: string;
  readonly defaults: T;
  writes: number;
  use(): T;
  get(): T;
  ready(): boolean;
  load(): Promise<T>;
  subscribe(listener: () => void): () => void;
  set(patch: Partial<T>): Promise<void>;
  mutate(change: (current: T) => T): Promise<void>;
  dispose(): void;
  replace(value: T): void;
}

function fakeStore<T extends object>(name: string, defaults: T): FakeStore<T> {
  let value = structuredClone(defaults);
  const listeners = new Set<() => void>();
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  };
  const get = () => value;
  const store: FakeStore<T> = {
    name,
    defaults,
    writes: 0,
    use: function useFakeStore() {
      return useSyncExternalStore(subscribe, get);
    },
    get,
    ready: () => true,
    load: () => Promise.resolve(value),
    subscribe,
    set: (patch) => store.mutate((current) => ({ ...current, ...patch })),
    mutate: (change) => {
      store.replace(change(value));
      store.writes += 1;
      return Promise.resolve();
    },
    dispose: () => undefined,
    replace: (next) => {
      value = next;
      for (const listener of [...listeners]) listener();
    },
  };
  return store;
}

// The modules keep the handle they made first, so stores are never dropped:
// each test puts their values back.
export class FakeStores {
  private readonly stores = new Map<string, FakeStore<object>>();

  of<T extends object>(name: string, defaults: T = {} as T): FakeStore<T> {
    let store = this.stores.get(name);
    if (store === undefined) this.stores.set(name, (store = fakeStore<object>(name, defaults)));
    return store as unknown as FakeStore<T>;
  }

  seed(name: string, value: object): void {
    this.of(name).replace(structuredClone(value));
  }

  reset(): void {
    for (const store of this.stores.values()) {
      store.replace(structuredClone(store.defaults));
      store.writes = 0;
    }
  }
}

let root: Root | null = null;

export async function render(element: React.ReactElement): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(element));
  await settle();
  return container;
}

export async function unmount(): Promise<void> {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
}

// Lets the answered promises and the renders they cause run.
export async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await act(async () => await Promise.resolve());
}

export async function click(element: Element | null | undefined): Promise<void> {
  if (!(element instanceof HTMLElement)) throw new Error("nothing to click");
  await act(async () => element.click());
  await settle();
}

export function byText(container: HTMLElement, selector: string, text: string): HTMLElement | undefined {
  return [...container.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent?.trim() === text);
}

// The checkbox of the row whose label reads `label`.
export function checkbox(container: HTMLElement, label: string): HTMLInputElement {
  const row = [...container.querySelectorAll<HTMLElement>("label.settings-check")].find(
    (element) => element.querySelector(".settings-row-label")?.textContent === label,
  );
  const input = row?.querySelector("input");
  if (!input) throw new Error(`no checkbox "${label}"`);
  return input;
}

export function sectionProps(overrides: Partial<SettingsSectionProps> = {}): SettingsSectionProps & { closed: number; jumps: string[] } {
  const props = {
    frame: "window" as const,
    closed: 0,
    jumps: [] as string[],
    close: () => {
      props.closed += 1;
    },
    jumpTo: (setting: string) => {
      props.jumps.push(setting);
    },
    ...overrides,
  };
  return props;
}
