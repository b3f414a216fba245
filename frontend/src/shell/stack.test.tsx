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
const tabActions = vi.hoisted(() => ({
  removeTabInstance: vi.fn((_tab: string, _name: string) => Promise.resolve()),
  renameTabInstance: vi.fn((_tab: string, _from: string, _to: string) => Promise.resolve()),
}));
const openInstanceInWindow = vi.hoisted(() => vi.fn());
vi.mock("./user-tab-actions", () => tabActions);
vi.mock("../commands/windows", () => ({ openPrivateWidgetWindow: () => Promise.resolve() }));
vi.mock("./detach", () => ({
  bringDetachedForward: () => undefined,
  detachWidget: () => Promise.resolve(),
  openInOwnWindow: () => undefined,
  openInstanceInWindow: (...args: unknown[]) => openInstanceInWindow(...args),
  saveContentSizes: () => undefined,
}));
vi.mock("../i18n", async (original) => ({
  ...(await original<typeof import("../i18n")>()),
  useI18n: () => ({ t: (key: string) => key, tn: (key: string) => key }),
}));

const { WidgetStack } = await import("./WidgetStack");
const { announce, ToastHost, withdrawToast } = await import("./toast");
// The menu, its entries and the instance actions are lazy chunks: loaded up
// front, so a right click draws the menu at once however busy the machine.
await Promise.all([import("./ContextMenu"), import("./stack-menus"), import("./user-tab-actions")]);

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

describe("instances in a user tab", () => {
  const metrics = { ...widget("metrics"), multiInstance: true } as WidgetModule;
  const instance = (name: string) => ({ key: `metrics:${name}`, module: metrics, instance: name });

  function Tab({ names, withWidget = false, open = [] }: { names: string[]; withWidget?: boolean; open?: string[] }) {
    const sets = {
      t: (k: string) => k,
      theme: "light",
      openedInWindow: new Set(open),
      poppedOut: new Set<string>(),
      setOpenedInWindow: () => {},
      setPoppedOut: () => {},
    };
    const items = [...(withWidget ? [{ key: "a", module: widget("a") }] : []), ...names.map(instance)];
    return <WidgetStack tab="Work" items={items} layout={{}} collapseEnabled sets={sets as never} openDialog={() => {}} visible={false} />;
  }

  const section = (container: HTMLElement, name: string) => container.querySelector<HTMLElement>(`section[data-widget-id="${name}"]`)!;
  // The menu's entries are built once their chunk has arrived.
  const rightClick = async (element: Element) => {
    await act(async () => void element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 })));
    await vi.waitFor(() => expect(document.querySelector("[data-menu-key]")).not.toBeNull());
  };
  const menuItem = (key: string) => document.querySelector<HTMLElement>(`[data-menu-key="${key}"]`);

  it.each([
    ["alone in the tab", { names: ["Sales"] }, false],
    ["beside another instance", { names: ["Sales", "Costs"] }, true],
    ["beside a widget", { names: ["Sales"], withWidget: true }, true],
  ])("%s: the head is shown %s", async (_name, props, shown) => {
    const container = await mount(<Tab {...props} />);
    expect(section(container, "Sales").querySelector(".widget-head") !== null).toBe(shown);
    expect(section(container, "Sales").textContent).toContain("metrics body");
  });

  it("renames from its menu even without a head, committing on Enter", async () => {
    tabActions.renameTabInstance.mockClear();
    const container = await mount(<Tab names={["Sales"]} />);
    await rightClick(section(container, "Sales"));
    const labels = [...document.querySelectorAll("[data-menu-key]")].map((item) => item.getAttribute("data-menu-key"));
    expect(labels).toEqual(["rename", "window", "reload", "remove"]);
    await act(async () => menuItem("rename")!.click());
    const field = section(container, "Sales").querySelector<HTMLInputElement>("input.instance-name")!;
    expect(field.value).toBe("Sales");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, "Revenue");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(tabActions.renameTabInstance).toHaveBeenCalledWith("Work", "Sales", "Revenue");
    expect(section(container, "Sales").querySelector(".widget-head")).toBeNull();
  });

  it("Escape leaves the name as it was", async () => {
    tabActions.renameTabInstance.mockClear();
    const container = await mount(<Tab names={["Sales", "Costs"]} />);
    await act(async () => section(container, "Sales").querySelector<HTMLButtonElement>("[data-rename-instance]")!.click());
    const field = section(container, "Sales").querySelector<HTMLInputElement>("input.instance-name")!;
    await act(async () => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(section(container, "Sales").querySelector("input")).toBeNull();
    expect(tabActions.renameTabInstance).not.toHaveBeenCalled();
  });

  it("open in its window shows the notice, and the menu brings the window forward", async () => {
    openInstanceInWindow.mockClear();
    const container = await mount(<Tab names={["Sales"]} open={["metrics.Sales"]} />);
    expect(section(container, "Sales").textContent).toContain("app.detached");
    expect(section(container, "Sales").textContent).not.toContain("metrics body");
    await rightClick(section(container, "Sales"));
    expect(menuItem("window")!.textContent).toContain("app.bringToFront");
    await act(async () => menuItem("window")!.click());
    await act(async () => section(container, "Sales").querySelector<HTMLButtonElement>("[data-bring-instance]")!.click());
    expect(openInstanceInWindow.mock.calls.map((call) => call[1])).toEqual(["Sales", "Sales"]);
  });

  it("removes from its menu", async () => {
    tabActions.removeTabInstance.mockClear();
    const container = await mount(<Tab names={["Sales"]} />);
    await rightClick(section(container, "Sales"));
    await act(async () => menuItem("remove")!.click());
    expect(tabActions.removeTabInstance).toHaveBeenCalledWith("Work", "Sales");
  });
});
