// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setMainWindow } from "../../lib/session";
import { setPopoverVisible } from "../popover-shown";
import type { Line, TodoRecord } from "./model";

// The list's store in memory.
const { stored } = vi.hoisted(() => ({ stored: { value: null as unknown, listeners: new Set<() => void>() } }));

vi.mock("../../store", async () => {
  const { useSyncExternalStore } = await import("react");
  const subscribe = (listener: () => void) => (stored.listeners.add(listener), () => stored.listeners.delete(listener));
  return {
    createStore: () => ({
      get: () => stored.value,
      load: () => Promise.resolve(stored.value),
      mutate: (apply: (current: unknown) => unknown) => {
        stored.value = apply(stored.value);
        stored.listeners.forEach((listener) => listener());
        return Promise.resolve(stored.value);
      },
      subscribe,
      use: () => useSyncExternalStore(subscribe, () => stored.value),
    }),
  };
});
vi.mock("./service", () => ({ remindLines: vi.fn(() => Promise.resolve()) }));
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key, tn: (key: string) => key, locale: "en" }) }));

const { default: TodoPanel } = await import("./TodoPanel");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const NOW = new Date(2026, 4, 12, 10, 0).getTime();
const DAY = "2026-05-12";

function line(id: string, text: string, extra: Partial<Line> = {}): Line {
  return { id, kind: "item", text, author: "user", tier: "today", createdAt: NOW, updatedAt: NOW, ...extra };
}

function recordWith(lines: Line[]): TodoRecord {
  return { version: 1, day: DAY, lines, removed: [], reminders: [], questions: [], seq: 0, log: [] };
}

const lines = () => (stored.value as TodoRecord).lines;
const detailButton = () => document.querySelector<HTMLButtonElement>('button[aria-label="todo.body"]')!;
const detailEditor = () => document.querySelector<HTMLTextAreaElement>("textarea.todo-body-edit");

// A press as the browser makes it: the mousedown moves the focus to the
// button unless the page prevents it, and the click comes as its own event.
async function press(button: HTMLElement) {
  await act(async () => {
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    button.dispatchEvent(down);
    if (!down.defaultPrevented) button.focus();
  });
  await act(async () => button.click());
}

async function type(field: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the to-do panel", () => {
  let root: Root;

  async function render(record: TodoRecord) {
    stored.value = record;
    document.body.innerHTML = "<div id=root></div>";
    root = createRoot(document.getElementById("root")!);
    await act(async () => root.render(<TodoPanel />));
  }

  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    setMainWindow(true);
    setPopoverVisible(true);
  });
  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
    setMainWindow(true);
    Reflect.deleteProperty(document, "visibilityState");
  });

  it("opens the detail editor with one press and closes it with the next, saving what was typed", async () => {
    await render(recordWith([line("a", "Call the bank")]));
    await press(detailButton());
    const editor = detailEditor()!;
    expect(editor).not.toBeNull();
    expect(document.activeElement).toBe(editor);
    await type(editor, "Before noon");

    await press(detailButton());
    expect(detailEditor()).toBeNull();
    expect(lines()[0]!.body).toBe("Before noon");
    expect(document.querySelector(".todo-body")!.textContent).toBe("Before noon");

    // Leaving the field by other means saves too; an emptied detail is cleared.
    await press(detailButton());
    expect(detailEditor()!.value).toBe("Before noon");
    await type(detailEditor()!, "  ");
    await act(async () => detailEditor()!.blur());
    expect(detailEditor()).toBeNull();
    expect(lines()[0]).not.toHaveProperty("body");
  });

  // The page's visibility does not count: a minimised widget window is a
  // hidden page, and a hidden popover's page may still be a visible one.
  it.each([
    ["the popover while it is hidden", true, false, "visible", false],
    ["the popover once it is shown", true, true, "hidden", true],
    ["a widget window whose page is hidden", false, false, "hidden", true],
  ])("marks the agent's lines seen in %s", async (_case, main, popoverShown, page, seen) => {
    setMainWindow(main);
    setPopoverVisible(popoverShown);
    Object.defineProperty(document, "visibilityState", { value: page, configurable: true });
    await render(recordWith([line("a", "Renew the passport", { author: "agent", seenByUser: false }), line("b", "Mine")]));
    await act(async () => vi.advanceTimersByTime(2_400));
    expect(lines()[0]!.seenByUser).toBe(false);
    await act(async () => vi.advanceTimersByTime(200));
    expect(lines()[0]!.seenByUser).toBe(seen);
  });

  it("starts the seen timer over when the popover is shown again", async () => {
    await render(recordWith([line("a", "Renew the passport", { author: "agent", seenByUser: false })]));
    await act(async () => vi.advanceTimersByTime(2_000));
    await act(async () => setPopoverVisible(false));
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(lines()[0]!.seenByUser).toBe(false);
    await act(async () => setPopoverVisible(true));
    await act(async () => vi.advanceTimersByTime(2_400));
    expect(lines()[0]!.seenByUser).toBe(false);
    await act(async () => vi.advanceTimersByTime(200));
    expect(lines()[0]!.seenByUser).toBe(true);
  });
});
