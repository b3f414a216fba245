// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// "app.config" in memory; a saved write lands at once.
const config = vi.hoisted(() => {
  let value: Record<string, unknown> = { version: 1 };
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((listener) => listener());
  return {
    reset(next: Record<string, unknown>) {
      value = next;
    },
    get: () => value,
    handle: {
      get: () => value,
      ready: () => true,
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      async setSaved(patch: Record<string, unknown>) {
        value = { ...value, ...patch };
        notify();
      },
    },
  };
});

vi.mock("../../records", async (original) => ({
  ...(await original<typeof import("../../records")>()),
  appConfigStore: () => config.handle,
}));
vi.mock("../../i18n", async (original) => {
  const real = await original<typeof import("../../i18n")>();
  const spanish = real.createTranslator("es", false);
  return { ...real, useI18n: () => ({ ...spanish, setLocale: () => undefined }) };
});

const { FLASH_MS, SearchField, SearchHits, useSettingsNav } = await import("./SettingsView");
const { ShortcutRecorder } = await import("./panes/ShortcutRecorder");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLElement;

function mount(element: React.ReactElement) {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(element));
}

beforeEach(() => config.reset({ version: 1 }));
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container.remove();
  vi.useRealTimers();
});

function SearchHarness() {
  const nav = useSettingsNav();
  return (
    <div>
      <SearchField nav={nav} placeholder="buscar" />
      <SearchHits nav={nav} />
      <div ref={nav.bodyRef} data-pane={nav.pane}>
        <div data-setting="hotkey">atajo</div>
      </div>
    </div>
  );
}

const field = () => container.querySelector<HTMLInputElement>("[data-settings-search]")!;
const hits = () => [...container.querySelectorAll<HTMLElement>("[data-hit]")].map((hit) => hit.dataset.hit);
const highlighted = () => container.querySelector<HTMLElement>('[data-hit][aria-selected="true"]')?.dataset.hit ?? null;
const press = (target: Element, init: KeyboardEventInit) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

function type(text: string) {
  const input = field();
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("settings search field", () => {
  it("takes the focus, lists the hits and moves the highlight round them", () => {
    mount(<SearchHarness />);
    expect(document.activeElement).toBe(field());
    type("atajo");
    expect(hits()).toEqual(["hotkey", "libraryHotkey", "noteHotkey", "syscheck"]);
    expect(highlighted()).toBe("hotkey");
    press(field(), { key: "ArrowUp" });
    expect(highlighted()).toBe("syscheck");
    press(field(), { key: "ArrowDown" });
    expect(highlighted()).toBe("hotkey");
    type("atajo ");
    expect(highlighted()).toBe("hotkey");
  });

  it("shows the empty text for no hits", () => {
    mount(<SearchHarness />);
    type("zzzz");
    expect(container.textContent).toContain("Ninguna opción coincide");
  });

  it("Enter opens the first hit, clears the query and flashes its setting for 1200 ms", () => {
    vi.useFakeTimers();
    mount(<SearchHarness />);
    type("atajo");
    press(field(), { key: "Enter" });
    expect(field().value).toBe("");
    const target = container.querySelector('[data-setting="hotkey"]')!;
    act(() => void vi.advanceTimersByTime(0));
    expect(target.classList.contains("settings-flash")).toBe(true);
    act(() => void vi.advanceTimersByTime(FLASH_MS - 1));
    expect(target.classList.contains("settings-flash")).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(target.classList.contains("settings-flash")).toBe(false);
  });

  it("Escape clears a query without reaching the window, and passes on when empty", () => {
    mount(<SearchHarness />);
    const windowEscapes = vi.fn();
    window.addEventListener("keydown", windowEscapes);
    try {
      type("tema");
      press(field(), { key: "Escape" });
      expect(field().value).toBe("");
      expect(windowEscapes).not.toHaveBeenCalled();
      press(field(), { key: "Escape" });
      expect(windowEscapes).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("keydown", windowEscapes);
    }
  });
});

describe("shortcut recorder", () => {
  function recorder(register: (shortcut: string) => Promise<void>) {
    const render = () => (
      <ShortcutRecorder
        setting="hotkey"
        labelKey="settings.hotkey.label"
        value={(config.get().hotkey as string | undefined) ?? "ctrl+alt+super+KeyW"}
        defaultValue="ctrl+alt+super+KeyW"
        clearable={false}
        register={register}
      />
    );
    mount(render());
    config.handle.subscribe(() => act(() => root!.render(render())));
  }
  const button = () => container.querySelector<HTMLButtonElement>('[data-shortcut="hotkey"]')!;

  it("keeps recording through Shift alone and records Ctrl+Alt+K", async () => {
    const register = vi.fn(async () => undefined);
    recorder(register);
    act(() => button().click());
    expect(button().textContent).toBe("Apretá la combinación…");
    press(button(), { key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(button().dataset.recording).toBe("true");
    await act(
      async () =>
        void button().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, key: "k", code: "KeyK", ctrlKey: true, altKey: true })),
    );
    expect(register).toHaveBeenCalledWith("ctrl+alt+KeyK");
    expect(config.get().hotkey).toBe("ctrl+alt+KeyK");
    expect(button().textContent).toBe("Ctrl+Alt+K");
    expect(container.querySelector('[data-shortcut-reset="hotkey"]')?.getAttribute("title")).toBe("Volver a Ctrl+Alt+Super+W");
  });

  it("a refused combination keeps the previous one registered and stored", async () => {
    const register = vi.fn(async (shortcut: string) => {
      if (shortcut === "ctrl+KeyJ") throw new Error("taken");
    });
    recorder(register);
    act(() => button().click());
    await act(
      async () => void button().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, key: "j", code: "KeyJ", ctrlKey: true })),
    );
    expect(register.mock.calls.map(([shortcut]) => shortcut)).toEqual(["ctrl+KeyJ", "ctrl+alt+super+KeyW"]);
    expect(config.get().hotkey).toBeUndefined();
    expect(button().textContent).toBe("Ctrl+Alt+Super+W");
    expect(container.textContent).toContain("No pude registrar esa combinación — sigo con la anterior.");
  });

  it("Escape stops recording without reaching the window", () => {
    recorder(vi.fn(async () => undefined));
    const windowKeys = vi.fn();
    window.addEventListener("keydown", windowKeys);
    try {
      act(() => button().click());
      press(button(), { key: "Escape", code: "Escape" });
      expect(button().dataset.recording).toBeUndefined();
      expect(windowKeys).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", windowKeys);
    }
  });
});
