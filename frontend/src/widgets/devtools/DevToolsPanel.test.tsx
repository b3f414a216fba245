// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

// Every store the panel could reach records what it is given.
const stored = vi.hoisted(() => ({ writes: [] as { name: string; value: unknown }[] }));

vi.mock("../../store", () => ({
  createStore: (name: string, defaults: Record<string, unknown>) => {
    let value = defaults;
    const listeners = new Set<() => void>();
    const subscribe = (listener: () => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    };
    return {
      get: () => value,
      use: function useValue() {
        return useSyncExternalStore(subscribe, () => value);
      },
      subscribe,
      async set(change: Record<string, unknown>) {
        value = { ...value, ...change };
        stored.writes.push({ name, value });
        for (const listener of [...listeners]) listener();
      },
    };
  },
}));
vi.mock("../../host", () => ({ writeText: async () => undefined }));
vi.mock("../../i18n", () => ({
  useI18n: () => ({ locale: "en", t: (key: string) => key, tn: (key: string) => key }),
}));

const { DevToolsPanel } = await import("./DevToolsPanel");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
  stored.writes = [];
});

async function mount() {
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<DevToolsPanel />));
}

async function unmount() {
  await act(async () => root?.unmount());
  root = null;
}

async function openTab(label: string) {
  const tab = [...document.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((button) => button.textContent === label)!;
  await act(async () => tab.click());
}

const area = (label: string) => document.querySelector<HTMLTextAreaElement>(`textarea[aria-label="${label}"]`)!;

async function type(field: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const activeTab = () => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent;

describe("the developer utilities keep nothing", () => {
  it("stores nothing of what is typed, and a new panel starts empty on JSON", async () => {
    await mount();
    await openTab("Hash");
    await type(area("Hash"), "hunter2");
    expect(area("Hash").value).toBe("hunter2");
    expect(stored.writes).toEqual([]);

    await unmount();
    await mount();
    expect(activeTab()).toBe("JSON");
    expect(area("JSON").value).toBe("");
    await openTab("Hash");
    expect(area("Hash").value).toBe("");
  });

  it("drops a tool's input when another tab is chosen", async () => {
    await mount();
    await type(area("JSON"), '{"a":1}');
    await openTab("Base64");
    await openTab("JSON");
    expect(area("JSON").value).toBe("");
  });
});
