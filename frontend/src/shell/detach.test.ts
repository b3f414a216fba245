import { describe, expect, it, vi } from "vitest";
import type { WidgetModule } from "../widgets/types";

const calls = vi.hoisted(() => [] as string[]);
vi.mock("../host/window", () => ({
  windowByLabel: (label: string) => ({
    unminimize: async () => void calls.push(`${label} unminimize`),
    show: async () => void calls.push(`${label} show`),
    setFocus: async () => void calls.push(`${label} focus`),
  }),
}));
vi.mock("../commands/windows", () => ({
  openDetachedWidgetWindow: async () => void calls.push("open detached"),
  openWidgetWindow: async () => void calls.push("open widget window"),
}));
vi.mock("../records", () => ({ deviceStore: () => ({ get: () => ({}), mutate: () => Promise.resolve() }) }));

const { openInOwnWindow } = await import("./detach");

describe("a popped-out widget's window", () => {
  it("comes to the front instead of being detached again", async () => {
    const module = { id: "todo", name: "To-do", window: { width: 480, height: 620 } } as unknown as WidgetModule;
    const sets = {
      t: (k: string) => k,
      theme: "light",
      openedInWindow: new Set<string>(),
      poppedOut: new Set(["todo"]),
      setOpenedInWindow: vi.fn(),
      setPoppedOut: vi.fn(),
    };
    openInOwnWindow(module, sets);
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    expect(calls).toEqual(["detached-todo unminimize", "detached-todo show", "detached-todo focus"]);
    expect(sets.setPoppedOut).not.toHaveBeenCalled();
  });
});
