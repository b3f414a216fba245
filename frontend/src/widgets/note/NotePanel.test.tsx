// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The notes' stores in memory.
const { stores } = vi.hoisted(() => ({ stores: new Map<string, { value: unknown; listeners: Set<() => void> }>() }));

vi.mock("../../store", async () => {
  const { useSyncExternalStore } = await import("react");
  return {
    createStore: (name: string, defaults: unknown) => {
      const entry = stores.get(name) ?? { value: defaults, listeners: new Set<() => void>() };
      stores.set(name, entry);
      const subscribe = (listener: () => void) => (entry.listeners.add(listener), () => entry.listeners.delete(listener));
      return {
        name,
        get: () => entry.value,
        mutate: (apply: (current: unknown) => unknown) => {
          entry.value = apply(entry.value);
          entry.listeners.forEach((listener) => listener());
          return Promise.resolve(entry.value);
        },
        subscribe,
        use: () => useSyncExternalStore(subscribe, () => entry.value),
      };
    },
  };
});
vi.mock("./stickies", () => ({ raise: vi.fn(), stick: vi.fn(), unstick: vi.fn(), stickiesAvailable: () => false }));
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key }) }));

const { default: NotePanel } = await import("./NotePanel");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabs = () => (stores.get("note.data")!.value as { tabs: { id: string; color?: string }[] }).tabs;
const button = (name: string) => [...document.querySelectorAll("button")].find((each) => each.textContent === name || each.title === name)!;

describe("the note panel's colour picker", () => {
  let root: Root;
  beforeEach(() => {
    stores.clear();
    stores.set("note.data", {
      value: {
        version: 1,
        active: "a",
        tabs: [
          { id: "a", title: "", text: "milk" },
          { id: "b", title: "", text: "eggs", color: "green" },
        ],
      },
      listeners: new Set(),
    });
    document.body.innerHTML = "<div id=root></div>";
    root = createRoot(document.getElementById("root")!);
    act(() => root.render(<NotePanel />));
  });
  afterEach(() => act(() => root.unmount()));

  it("sets the active note's paper and takes it off again", () => {
    expect(document.querySelector("[role=radiogroup]")).toBeNull();
    act(() => button("note.colorTitle").click());
    expect(document.querySelector("[role=radio][aria-checked=true]")!.textContent).toBe("note.colorNone");
    act(() => button("note.color.blue").click());
    expect(tabs()).toEqual([expect.objectContaining({ id: "a", color: "blue" }), expect.objectContaining({ id: "b", color: "green" })]);
    expect(document.querySelector("[role=radiogroup]")).toBeNull();
    expect(document.querySelector("textarea")!.className).toContain("note-paper-blue");

    act(() => button("note.colorTitle").click());
    expect(document.querySelector("[role=radio][aria-checked=true]")!.textContent).toBe("note.color.blue");
    act(() => button("note.colorNone").click());
    expect(tabs()[0]).not.toHaveProperty("color");
    expect(tabs()[1]!.color).toBe("green");
  });
});

describe("the note panel's new note", () => {
  let root: Root;
  beforeEach(() => {
    // The panel's store handle outlives a test: set the value of the entry it holds.
    stores.get("note.data")!.value = { version: 1, active: "a", tabs: [{ id: "a", title: "", text: "milk" }] };
    document.body.innerHTML = "<div id=root></div>";
    root = createRoot(document.getElementById("root")!);
    act(() => root.render(<NotePanel />));
  });
  afterEach(() => act(() => root.unmount()));

  it("takes the focus to the new note's text, so a typed space lands there and not on +", async () => {
    const add = button("note.newTab");
    add.focus();
    await act(async () => add.click());
    expect(tabs()).toHaveLength(2);
    const area = document.querySelector("textarea")!;
    expect(area.value).toBe("");
    expect(document.activeElement).toBe(area);
  });
});
