// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock, type Clock } from "../../lib/clock";

// The pad over stores in memory whose first load the test releases, and a
// clock whose timers the test runs.
const { stores } = vi.hoisted(() => ({
  stores: new Map<string, { value: object; loaded: boolean; release: () => void; listeners: Set<() => void>; writes: object[] }>(),
}));

vi.mock("../../store", async () => {
  const { useSyncExternalStore } = await import("react");
  return {
    onBeforeProfileReload: () => () => undefined,
    createStore: (name: string, defaults: object) => {
      let release = () => undefined as void;
      const loading = new Promise<void>((resolve) => (release = resolve));
      const entry = { value: defaults, loaded: false, release: () => release(), listeners: new Set<() => void>(), writes: [] as object[] };
      stores.set(name, entry);
      const notify = () => entry.listeners.forEach((listener) => listener());
      const subscribe = (listener: () => void) => (entry.listeners.add(listener), () => entry.listeners.delete(listener));
      return {
        name,
        get: () => entry.value,
        ready: () => entry.loaded,
        load: () => loading.then(() => ((entry.loaded = true), entry.value)),
        set: (patch: object) => {
          entry.value = { ...entry.value, ...patch };
          entry.writes.push(entry.value);
          notify();
          return Promise.resolve();
        },
        subscribe,
        use: () => useSyncExternalStore(subscribe, () => entry.value),
      };
    },
  };
});
vi.mock("../../host", () => ({ writeText: () => Promise.resolve(), writeHtml: () => Promise.resolve() }));
vi.mock("../../commands/shell", () => ({ openLink: () => Promise.resolve(), openMailto: () => Promise.resolve() }));
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key, tn: (key: string) => key }) }));
vi.mock("../../log", () => ({ errorText: String, moduleLogger: () => ({ info() {}, warn() {}, error() {} }) }));

const { default: MarkdownPad } = await import("./MarkdownView");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

class TimerClock implements Clock {
  private timers = new Map<number, () => void>();
  private next = 1;
  now = () => 0;
  setTimeout = (run: () => void) => (this.timers.set(this.next, run), this.next++);
  clearTimeout = (handle: unknown) => void this.timers.delete(handle as number);
  setInterval = () => 0;
  clearInterval = () => undefined;
  runAll = () => {
    const due = [...this.timers.values()];
    this.timers.clear();
    due.forEach((run) => run());
  };
}

let root: Root;
let container: HTMLElement;
let clock: TimerClock;
const data = () => stores.get("markdown.data")!;
const editor = () => container.querySelector("textarea")!;

async function settle() {
  for (let round = 0; round < 5; round += 1) await act(async () => await Promise.resolve());
}

function type(text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(editor(), text);
    editor().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function mount(stored: string) {
  data().value = { version: 1, text: stored };
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<MarkdownPad />));
}

beforeEach(() => {
  clock = new TimerClock();
  setClock(clock);
  for (const entry of stores.values()) entry.writes = [];
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setClock(systemClock);
});

describe("markdown pad editor", () => {
  it("takes no keystrokes before the stored document is here, then shows it", async () => {
    await mount("# Kept");
    expect(editor().readOnly).toBe(true);
    for (const entry of stores.values()) entry.release();
    await settle();
    expect([editor().readOnly, editor().value]).toEqual([false, "# Kept"]);
  });

  it("saves 800 ms after the last keystroke, and at once when the panel closes", async () => {
    await mount("");
    for (const entry of stores.values()) entry.release();
    await settle();
    type("first");
    expect(data().writes).toEqual([]);
    act(() => clock.runAll());
    expect(data().writes).toEqual([{ version: 1, text: "first" }]);
    type("second");
    act(() => root.unmount());
    expect(data().writes.at(-1)).toEqual({ version: 1, text: "second" });
    root = createRoot(container);
  });

  it("adopts a document saved elsewhere and drops its pending save", async () => {
    await mount("mine");
    for (const entry of stores.values()) entry.release();
    await settle();
    type("mine, edited");
    await act(async () => {
      data().value = { version: 1, text: "theirs" };
      data().listeners.forEach((listener) => listener());
    });
    expect(editor().value).toBe("theirs");
    act(() => clock.runAll());
    expect(data().writes).toEqual([]);
  });
});

describe("markdown pad copy menu", () => {
  it("closes on Escape wherever the focus is, and the popover does not see the key", async () => {
    await mount("# Text");
    for (const entry of stores.values()) entry.release();
    await settle();
    const toggle = container.querySelector<HTMLButtonElement>('[aria-label="markdown.copyMore"]')!;
    act(() => toggle.click());
    expect(container.querySelector('[role="menu"]')).not.toBeNull();
    const seenByWindow: boolean[] = [];
    const popoverKeys = (event: KeyboardEvent) => seenByWindow.push(event.defaultPrevented);
    window.addEventListener("keydown", popoverKeys);
    act(() => void toggle.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    window.removeEventListener("keydown", popoverKeys);
    expect(container.querySelector('[role="menu"]')).toBeNull();
    expect(seenByWindow).toEqual([]);
    expect(document.activeElement).toBe(toggle);
  });
});
