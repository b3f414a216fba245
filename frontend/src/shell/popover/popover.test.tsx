// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Layout } from "../../widgets/layout";
import type { SpaceName } from "../../widgets/spaces";
import type { MenuEntry, MenuItem, WidgetModule } from "../../widgets/types";

const quitApp = vi.fn(() => Promise.resolve());
const listeners = new Map<string, (event: { payload: unknown }) => void>();
const unlistened: string[] = [];
vi.mock("../../commands/shell", () => ({ quitApp: () => quitApp() }));
vi.mock("../../commands/windows", () => ({ setBarRowHeight: () => Promise.resolve() }));
vi.mock("../../host", () => ({
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return Promise.resolve(() => void unlistened.push(name));
  },
}));
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key) }),
}));

const { useWindowKeys } = await import("./window-keys");
const { useShellEvents } = await import("./shell-events");
const { SpaceSwitcher } = await import("./SpaceSwitcher");
const { TabBar } = await import("./TabBar");
const { StatusBar, versionLabel } = await import("./StatusBar");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

async function mount(node: React.ReactNode): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(node));
  return container;
}

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const SPACES = [
  { name: "Personal", hidden: false },
  { name: "Productivity", hidden: false },
  { name: "Dev", hidden: true },
] as { name: SpaceName; hidden: boolean }[];

describe("window keys", () => {
  function Keys(props: { menuOpen: boolean; dialogOpen: boolean; calls: string[] }) {
    const { calls } = props;
    useWindowKeys({
      menuOpen: props.menuOpen,
      dialogOpen: props.dialogOpen,
      closeMenu: () => calls.push("close menu"),
      closeDialog: () => calls.push("close dialog"),
      hide: () => calls.push("hide"),
      spaces: SPACES,
      space: "Personal",
      tabs: [{ name: "quick" }, { name: "calendar" }],
      selectSpace: (name) => calls.push(`space ${name}`),
      selectTab: (name) => calls.push(`tab ${name}`),
    });
    return null;
  }

  it.each([
    ["Escape closes the menu first", { key: "Escape" }, true, true, ["close menu"], false],
    ["Escape closes the dialog next", { key: "Escape" }, false, true, ["close dialog"], false],
    ["Escape hides the popover last", { key: "Escape" }, false, false, ["hide"], false],
    ["Ctrl+W hides", { key: "w", ctrlKey: true }, false, false, ["hide"], true],
    ["Ctrl+Shift+] steps to the next space", { key: "}", code: "BracketRight", ctrlKey: true, shiftKey: true }, false, false, ["space Productivity"], true],
    ["Ctrl+Shift+[ wraps to the last space", { key: "{", code: "BracketLeft", ctrlKey: true, shiftKey: true }, false, false, ["space Dev"], true],
    ["Ctrl+2 picks the second tab", { key: "2", ctrlKey: true }, false, false, ["tab calendar"], true],
    ["Ctrl+3 without a third tab does nothing", { key: "3", ctrlKey: true }, false, false, [], false],
    ["a plain letter does nothing", { key: "w" }, false, false, [], false],
  ])("%s", async (_name, init, menuOpen, dialogOpen, expected, prevented) => {
    const calls: string[] = [];
    await mount(<Keys menuOpen={menuOpen} dialogOpen={dialogOpen} calls={calls} />);
    const event = new KeyboardEvent("keydown", { ...init, cancelable: true });
    window.dispatchEvent(event);
    expect(calls).toEqual(expected);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it("Ctrl+Q quits, and an Escape another handler took is left alone", async () => {
    const calls: string[] = [];
    await mount(<Keys menuOpen={false} dialogOpen={false} calls={calls} />);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "q", ctrlKey: true, cancelable: true }));
    expect(quitApp).toHaveBeenCalledTimes(1);
    const taken = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    taken.preventDefault();
    window.dispatchEvent(taken);
    expect(calls).toEqual([]);
  });
});

describe("shell events", () => {
  beforeEach(() => {
    listeners.clear();
    unlistened.length = 0;
  });

  function Events({ calls }: { calls: string[] }) {
    useShellEvents({
      widgetClosed: (id) => calls.push(`closed ${id}`),
      launchWidget: (id) => calls.push(`launch ${id}`),
      openModuleWindow: (id) => calls.push(`window ${id}`),
      gotoWidget: (id) => calls.push(`goto ${id}`),
      switchTab: (name) => calls.push(`tab ${name}`),
    });
    return null;
  }

  it.each([
    ["widget-closed", "note", ["closed note"]],
    ["launch-widget", "todo", ["launch todo"]],
    ["launch-widget", 7, []],
    ["open-module-window", "library", ["window library"]],
    ["trovane:goto-widget", "tasks", ["goto tasks"]],
    ["trovane:goto-widget", { id: "tasks" }, ["goto tasks"]],
    ["trovane:goto-widget", { id: 3 }, []],
  ])("%s with %j reaches its handler", async (name, payload, expected) => {
    const calls: string[] = [];
    await mount(<Events calls={calls} />);
    listeners.get(name)!({ payload });
    expect(calls).toEqual(expected);
  });

  it("hears the page's tab requests and lets go of every subscription on unmount", async () => {
    const calls: string[] = [];
    await mount(<Events calls={calls} />);
    window.dispatchEvent(new CustomEvent("trovane:shell-switch-tab", { detail: "dev" }));
    window.dispatchEvent(new CustomEvent("trovane:shell-switch-tab", { detail: 4 }));
    expect(calls).toEqual(["tab dev"]);
    await act(async () => root?.unmount());
    root = null;
    await Promise.resolve();
    expect(unlistened.sort()).toEqual(["detached-dismissed", "detached-moved", "launch-widget", "open-module-window", "trovane:goto-widget", "widget-closed"]);
    window.dispatchEvent(new CustomEvent("trovane:shell-switch-tab", { detail: "dev" }));
    expect(calls).toEqual(["tab dev"]);
  });
});

describe("space switcher", () => {
  it("marks the active space, dots a space with an unseen tab and hands clicks and menus up", async () => {
    const onSelect = vi.fn();
    const onMenu = vi.fn();
    const container = await mount(<SpaceSwitcher spaces={SPACES} space="Personal" unseen={new Set(["productivity"])} onSelect={onSelect} onMenu={onMenu} />);
    const buttons = [...container.querySelectorAll<HTMLButtonElement>("button[data-space]")];
    expect(buttons.map((b) => [b.dataset.space, b.getAttribute("aria-selected"), b.tabIndex, b.querySelector(".dot") !== null])).toEqual([
      ["Personal", "true", 0, false],
      ["Productivity", "false", -1, true],
      ["Dev", "false", -1, false],
    ]);
    expect(buttons[2]!.className).toContain("hidden-item");
    expect(buttons[2]!.querySelector(".badge")?.textContent).toBe("app.hiddenBadge");
    await act(async () => buttons[1]!.click());
    expect(onSelect).toHaveBeenCalledWith("Productivity");
    await act(async () => void buttons[0]!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 9 })));
    expect(onMenu).toHaveBeenCalledWith(5, 9, [expect.objectContaining({ key: "hide", disabled: false })]);
    await act(async () => void buttons[2]!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(onMenu.mock.calls[1]![2]).toEqual([expect.objectContaining({ key: "unhide" })]);
  });
});

describe("tab bar", () => {
  const layout = { userTabs: [] } as unknown as Layout;
  const tabs = [
    { name: "quick", hidden: false, user: false },
    { name: "calendar", hidden: false, user: false },
    { name: "Mine", hidden: false, user: true },
  ];

  it("labels only the active tab, dots unseen ones and numbers the shortcuts", async () => {
    const onSelect = vi.fn();
    const onNewTab = vi.fn();
    const container = await mount(
      <TabBar
        tabs={tabs}
        activeTab="calendar"
        layout={layout}
        unseen={new Set(["quick", "calendar"])}
        onSelect={onSelect}
        onMenu={() => {}}
        onNewTab={onNewTab}
        onOpenCatalog={() => {}}
      />,
    );
    const buttons = [...container.querySelectorAll<HTMLButtonElement>("button[data-tab]")];
    expect(
      buttons.map((b) => [
        b.dataset.tab,
        b.getAttribute("aria-selected"),
        b.querySelector(".tab-label")?.textContent ?? null,
        b.querySelector(".dot") !== null,
      ]),
    ).toEqual([
      ["quick", "false", null, true],
      ["calendar", "true", "tabs.calendar", false],
      ["Mine", "false", null, false],
    ]);
    expect(buttons[2]!.title).toBe('app.tabShortcut {"tip":"Mine","n":3}');
    await act(async () => buttons[0]!.click());
    expect(onSelect).toHaveBeenCalledWith("quick");
    await act(async () => container.querySelector<HTMLButtonElement>('button[aria-label="app.newTab"]')!.click());
    expect(onNewTab).toHaveBeenCalledTimes(1);
  });

  it("begins a tab's menu with the launch submenu and ends a user tab's with its delete entry", async () => {
    const onMenu = vi.fn();
    const onDeleteTab = vi.fn();
    const container = await mount(
      <TabBar
        tabs={tabs}
        activeTab="quick"
        layout={layout}
        unseen={new Set()}
        onSelect={() => {}}
        onMenu={onMenu}
        onNewTab={() => {}}
        onOpenCatalog={() => {}}
        menuHead={() => [{ key: "launch", label: "app.launchWidget" }]}
        onDeleteTab={onDeleteTab}
      />,
    );
    const menuOf = async (tab: string) => {
      onMenu.mockClear();
      await act(
        async () =>
          void container.querySelector(`button[data-tab="${tab}"]`)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 1, clientY: 2 })),
      );
      return onMenu.mock.calls[0]![2] as MenuEntry[];
    };
    const keys = (entries: MenuEntry[]) => entries.map((e) => (e === "separator" ? "---" : e.key));
    expect(keys(await menuOf("calendar"))).toEqual(["launch", "---", "hide"]);
    const mine = await menuOf("Mine");
    expect(keys(mine)).toEqual(["launch", "---", "hide", "---", "delete"]);
    const remove = mine.at(-1) as MenuItem;
    expect(remove.disabled).toBeUndefined();
    remove.onSelect!();
    expect(onDeleteTab).toHaveBeenCalledWith("Mine");
  });
});

describe("status bar", () => {
  it.each([
    ["1.2.3", "v1.2.3"],
    ["0.240.1+build7", "v0.240.1"],
    ["2.0", "v2.0.0"],
    ["1.x.3", "v1.0.3"],
    [null, "v0.0.0"],
  ])("shows version %j as %s", (version, label) => {
    expect(versionLabel(version)).toBe(label);
  });

  it("warns of a failed schedule with a retry, and puts status items on their side", async () => {
    const retry = vi.fn();
    const item = (id: string, align: "left" | "right") => ({ id, statusItem: { align, Component: () => <i>{id}</i> } }) as unknown as WidgetModule;
    const container = await mount(
      <StatusBar modules={[item("todo", "left"), item("launcher", "right")]} schedule={{ healthy: false, retry }} version="1.2.3" />,
    );
    expect(container.querySelector(".status-left")!.textContent).toBe("schedule.failedtodo");
    expect(container.querySelector(".status-right")!.textContent).toBe("launcherv1.2.3");
    await act(async () => container.querySelector<HTMLButtonElement>(".chip-warn")!.click());
    expect(retry).toHaveBeenCalledTimes(1);
  });

  it("shows no warning while the schedule is healthy", async () => {
    const container = await mount(<StatusBar modules={[]} schedule={{ healthy: true, retry: () => {} }} version={null} />);
    expect(container.querySelector(".chip-warn")).toBeNull();
    expect(container.textContent).toBe("v0.0.0");
  });
});
