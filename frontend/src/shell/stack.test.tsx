// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Layout } from "../widgets/layout";
import type { WidgetModule } from "../widgets/types";

// A layout store in memory whose writes land at once, as the real one's do
// for the page that made them.
const memory = vi.hoisted(() => {
  let value: Record<string, unknown> = {};
  const listeners = new Set<() => void>();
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
      async mutate(change: (current: Record<string, unknown>) => Record<string, unknown>) {
        value = change(value);
        for (const listener of [...listeners]) listener();
      },
    },
  };
});

vi.mock("./stores", () => ({ layoutStore: () => memory.handle }));
vi.mock("../records", () => ({ deviceStore: () => ({ use: () => ({}), mutate: () => Promise.resolve() }) }));
vi.mock("../store", () => ({
  reloadAllStores: () => Promise.resolve(),
  useUndoStatus: () => ({ undo: null, redo: null }),
  widgetUndo: () => Promise.resolve(null),
  widgetRedo: () => Promise.resolve(null),
}));
vi.mock("./user-tab-actions", () => ({ removeTabInstance: () => Promise.resolve() }));
vi.mock("../commands/windows", () => ({ openPrivateWidgetWindow: () => Promise.resolve() }));
vi.mock("./detach", () => ({
  bringDetachedForward: () => undefined,
  detachWidget: () => Promise.resolve(),
  openInOwnWindow: () => undefined,
  saveContentSizes: () => undefined,
}));
vi.mock("../i18n", async (original) => ({
  ...(await original<typeof import("../i18n")>()),
  useI18n: () => ({ t: (key: string) => key, tn: (key: string) => key }),
}));

const { WidgetStack } = await import("./WidgetStack");
const { announce, ToastHost, withdrawToast } = await import("./toast");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

function widget(id: string): WidgetModule {
  return { id, name: id, icon: () => null, category: "quick", Component: () => <p>{id} body</p> } as unknown as WidgetModule;
}

function Stack() {
  const layout = memory.handle.get() as Layout;
  const sets = {
    t: (k: string) => k,
    theme: "light",
    openedInWindow: new Set<string>(),
    poppedOut: new Set<string>(),
    setOpenedInWindow: () => {},
    setPoppedOut: () => {},
  };
  return (
    <WidgetStack
      tab="quick"
      items={["a", "b", "c"].map((id) => ({ key: id, module: widget(id) }))}
      layout={layout}
      collapseEnabled
      sets={sets as never}
      openDialog={() => {}}
      visible={false}
    />
  );
}

async function mount(node: React.ReactNode): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(node));
  return container;
}

// Re-renders the stack on every layout write, as the shell does.
function Live() {
  useSyncExternalStore(memory.handle.subscribe, memory.handle.get);
  return <Stack />;
}

async function clickTitle(container: HTMLElement, id: string, detail: number) {
  const title = container.querySelector<HTMLElement>(`section[data-widget-id="${id}"] .widget-title`)!;
  await act(async () => {
    title.dispatchEvent(new MouseEvent("click", { bubbles: true, detail }));
  });
}

describe("widget stack collapse", () => {
  it.each([
    ["all expanded: a double click collapses every widget", [], ["a", "b", "c"]],
    ["a collapsed: a double click on it expands every widget", ["a"], []],
  ])("%s", async (_name, collapsed, expected) => {
    memory.reset({ collapsedWidgets: collapsed });
    const container = await mount(<Live />);
    await clickTitle(container, "a", 1);
    await clickTitle(container, "a", 2);
    expect([...((memory.get().collapsedWidgets as string[]) ?? [])].sort()).toEqual(expected);
  });

  it("a single click toggles only that widget", async () => {
    memory.reset({ collapsedWidgets: ["c"] });
    const container = await mount(<Live />);
    await clickTitle(container, "b", 1);
    expect(memory.get().collapsedWidgets).toEqual(["c", "b"]);
    expect(container.querySelector('section[data-widget-id="b"] .widget-body')).toBeNull();
  });
});

describe("toast", () => {
  it("is withdrawn by its key and only by its key", async () => {
    const container = await mount(<ToastHost />);
    await act(async () => void announce(() => ({ key: "removed:todo", message: "off the bar" })));
    await act(async () => withdrawToast("removed:note"));
    expect(container.textContent).toContain("off the bar");
    await act(async () => withdrawToast("removed:todo"));
    expect(container.querySelector("[data-toast]")).toBeNull();
  });
});
