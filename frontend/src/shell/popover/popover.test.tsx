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
const setTrayRightAligned = vi.fn((_on: boolean) => Promise.resolve());
const deviceSet = vi.fn((_patch: object) => Promise.resolve());
vi.mock("../../commands/windows", () => ({ setBarRowHeight: () => Promise.resolve(), setTrayRightAligned: (on: boolean) => setTrayRightAligned(on) }));
vi.mock("../../records", async (original) => ({
  ...(await original<typeof import("../../records")>()),
  deviceStore: () => ({ set: deviceSet, mutate: () => Promise.resolve() }),
}));
vi.mock("../../host", () => ({
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return Promise.resolve(() => void unlistened.push(name));
  },
}));
const paints: (() => void)[] = [];
vi.mock("../../store", async (original) => ({
  ...(await original<typeof import("../../store")>()),
  widgetUndo: vi.fn(() => Promise.resolve(null)),
  widgetRedo: vi.fn(() => Promise.resolve(null)),
  afterPaint: (run: () => void) => void paints.push(run),
}));
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key) }),
}));

const store = await import("../../store");
const { useWindowKeys } = await import("./window-keys");
type WindowKeys = import("./window-keys").WindowKeys;
const { useShellEvents } = await import("./shell-events");
const { SpaceSwitcher } = await import("./SpaceSwitcher");
const { TabBar } = await import("./TabBar");
const { StatusBar, versionLabel } = await import("./StatusBar");
// The keep-awake chip loads its client after it draws: loaded here, it is not
// still arriving when the file's environment is torn down.
await import("../keepawake");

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
  type State = Partial<Pick<WindowKeys, "onboarding" | "menuOpen" | "paletteOpen" | "shortcutsOpen" | "dialogOpen" | "configOpen">>;
  function Keys(props: { state: State; calls: string[] }) {
    const { calls } = props;
    useWindowKeys({
      onboarding: false,
      menuOpen: false,
      paletteOpen: false,
      shortcutsOpen: false,
      dialogOpen: false,
      configOpen: false,
      ...props.state,
      closeMenu: () => calls.push("close menu"),
      closePalette: () => calls.push("close palette"),
      closeShortcuts: () => calls.push("close shortcuts"),
      closeDialog: () => calls.push("close dialog"),
      hide: () => calls.push("hide"),
      togglePalette: () => calls.push("palette"),
      openSettings: () => calls.push("settings"),
      openShortcuts: (widget) => calls.push(widget === null ? "shortcuts" : `shortcuts ${widget}`),
      spaces: SPACES,
      space: "Personal",
      tabs: [{ name: "quick" }, { name: "calendar" }],
      selectSpace: (name) => calls.push(`space ${name}`),
      selectTab: (name) => calls.push(`tab ${name}`),
      undoable: (id) => id !== "frozen",
    });
    return null;
  }

  const widgetUndo = vi.mocked(store.widgetUndo);
  const widgetRedo = vi.mocked(store.widgetRedo);
  beforeEach(() => {
    widgetUndo.mockClear();
    widgetRedo.mockClear();
    paints.length = 0;
  });

  // A widget section with a button and a field, and a key pressed on one of them.
  async function press(state: State, init: KeyboardEventInit, on: "window" | "button" | "field" = "window", widget = "tasks") {
    const calls: string[] = [];
    await mount(<Keys state={state} calls={calls} />);
    const section = document.createElement("section");
    section.dataset.widgetId = widget;
    section.innerHTML = '<button type="button">b</button><input value="typed">';
    document.body.append(section);
    const target = on === "window" ? window : section.querySelector(on === "button" ? "button" : "input")!;
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    for (const paint of paints.splice(0)) paint();
    const undo = [...widgetUndo.mock.calls.map(([id]) => `undo ${id}`), ...widgetRedo.mock.calls.map(([id]) => `redo ${id}`)];
    return { calls: [...calls, ...undo], prevented: event.defaultPrevented };
  }

  it.each<[string, KeyboardEventInit, State, "window" | "button" | "field", string[], boolean]>([
    ["Escape closes the menu first", { key: "Escape" }, { menuOpen: true, paletteOpen: true, dialogOpen: true }, "window", ["close menu"], false],
    ["Escape closes the palette next", { key: "Escape" }, { paletteOpen: true, shortcutsOpen: true, dialogOpen: true }, "window", ["close palette"], false],
    ["Escape closes the shortcuts sheet before a dialog", { key: "Escape" }, { shortcutsOpen: true, dialogOpen: true }, "window", ["close shortcuts"], false],
    ["Escape closes the dialog next", { key: "Escape" }, { dialogOpen: true }, "window", ["close dialog"], false],
    ["Escape hides the popover last", { key: "Escape" }, {}, "window", ["hide"], false],
    ["Ctrl+K toggles the palette", { key: "k", ctrlKey: true }, {}, "window", ["palette"], true],
    ["Ctrl+K also closes an open palette", { key: "K", ctrlKey: true }, { paletteOpen: true }, "window", ["palette"], true],
    ["Ctrl+, closes the palette and opens the settings", { key: ",", ctrlKey: true }, { paletteOpen: true }, "window", ["close palette", "settings"], true],
    ["? opens the shortcuts sheet for the widget it was pressed in", { key: "?", shiftKey: true }, {}, "button", ["shortcuts tasks"], true],
    ["? outside any widget opens the plain sheet", { key: "?" }, {}, "window", ["shortcuts"], true],
    ["? in a field is typed", { key: "?", shiftKey: true }, {}, "field", [], false],
    ["? with a dialog open does nothing", { key: "?" }, { dialogOpen: true }, "window", [], false],
    ["Ctrl+? is not the sheet", { key: "?", ctrlKey: true }, {}, "window", [], false],
    ["no key applies during onboarding", { key: "k", ctrlKey: true }, { onboarding: true }, "window", [], false],
    ["Ctrl+W hides", { key: "w", ctrlKey: true }, {}, "window", ["hide"], true],
    ["Ctrl+Shift+] steps to the next space", { key: "}", code: "BracketRight", ctrlKey: true, shiftKey: true }, {}, "window", ["space Productivity"], true],
    ["Ctrl+Shift+[ wraps to the last space", { key: "{", code: "BracketLeft", ctrlKey: true, shiftKey: true }, {}, "window", ["space Dev"], true],
    ["Ctrl+2 picks the second tab", { key: "2", ctrlKey: true }, {}, "window", ["tab calendar"], true],
    ["Ctrl+3 without a third tab does nothing", { key: "3", ctrlKey: true }, {}, "window", [], false],
    ["a plain letter does nothing", { key: "w" }, {}, "window", [], false],
    ["Ctrl+Z undoes the widget holding the target", { key: "z", ctrlKey: true }, {}, "button", ["undo tasks"], true],
    ["Ctrl+Shift+Z redoes it", { key: "Z", ctrlKey: true, shiftKey: true }, {}, "button", ["redo tasks"], true],
    ["Ctrl+Y redoes it", { key: "y", ctrlKey: true }, {}, "button", ["redo tasks"], true],
    ["Ctrl+Z outside any widget does nothing", { key: "z", ctrlKey: true }, {}, "window", [], false],
    ["Ctrl+Z with the palette open does nothing", { key: "z", ctrlKey: true }, { paletteOpen: true }, "button", [], false],
    ["Ctrl+Z with a widget's configuration open does nothing", { key: "z", ctrlKey: true }, { dialogOpen: true, configOpen: true }, "button", [], false],
    ["Ctrl+Z in a field with nothing to undo undoes the widget", { key: "z", ctrlKey: true }, {}, "field", ["undo tasks"], false],
  ])("%s", async (_name, init, state, on, expected, prevented) => {
    expect(await press(state, init, on)).toEqual({ calls: expected, prevented });
  });

  it("leaves Ctrl+Z to a widget that keeps no history", async () => {
    expect(await press({}, { key: "z", ctrlKey: true }, "button", "frozen")).toEqual({ calls: [], prevented: false });
  });

  it("lets a field undo its own typing without touching the widget's data", async () => {
    await mount(<Keys state={{}} calls={[]} />);
    const section = document.createElement("section");
    section.dataset.widgetId = "tasks";
    const field = document.createElement("input");
    field.value = "typed";
    section.append(field);
    document.body.append(section);
    const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    // The field's own undo, the browser's default action.
    if (!event.defaultPrevented) field.value = "type";
    for (const paint of paints.splice(0)) paint();
    expect(widgetUndo).not.toHaveBeenCalled();
  });

  it("Ctrl+Q quits, and an Escape another handler took is left alone", async () => {
    const calls: string[] = [];
    await mount(<Keys state={{}} calls={calls} />);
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

  function Events({ calls, plugged = true }: { calls: string[]; plugged?: boolean }) {
    useShellEvents({
      widgetClosed: (id) => calls.push(`closed ${id}`),
      launchWidget: (id) => calls.push(`launch ${id}`),
      openModuleWindow: (id) => calls.push(`window ${id}`),
      gotoWidget: (id) => calls.push(`goto ${id}`),
      switchTab: (name) => calls.push(`tab ${name}`),
      openSettings: () => calls.push("settings"),
      openLaunch: () => calls.push("launch palette"),
      openCatalog: (id) => calls.push(`catalog ${id ?? "-"}`),
      ...(plugged
        ? {
            openNotifCenter: () => calls.push("notifications"),
            enterDocked: () => calls.push("docked"),
            startTour: () => calls.push("tour"),
            reopenOnboarding: () => calls.push("onboarding"),
          }
        : {}),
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
    ["open-settings", null, ["settings"]],
    ["open-launch", null, ["launch palette"]],
    ["open-notif-center", null, ["notifications"]],
    ["trovane:open-catalog", "weather", ["catalog weather"]],
    ["trovane:open-catalog", { id: "weather" }, ["catalog weather"]],
    ["trovane:open-catalog", null, ["catalog -"]],
    ["trovane:start-tour", null, ["tour"]],
    ["trovane:reopen-onboarding", null, ["onboarding"]],
    ["alert-action", { source: "tray", action: "dockmode" }, ["docked"]],
    ["alert-action", { source: "tray", action: "other" }, []],
    ["alert-action", { source: "timer", action: "dockmode" }, []],
  ])("%s with %j reaches its handler", async (name, payload, expected) => {
    const calls: string[] = [];
    await mount(<Events calls={calls} />);
    listeners.get(name)!({ payload });
    expect(calls).toEqual(expected);
  });

  it("puts the tray on the right for the tray alert's pinright", async () => {
    await mount(<Events calls={[]} />);
    listeners.get("alert-action")!({ payload: { source: "tray", action: "pinright" } });
    expect(deviceSet).toHaveBeenCalledWith({ trayRightAligned: true });
    expect(setTrayRightAligned).toHaveBeenCalledWith(true);
  });

  it("takes the events of parts not plugged in without failing", async () => {
    const calls: string[] = [];
    await mount(<Events calls={calls} plugged={false} />);
    for (const name of ["open-notif-center", "trovane:start-tour", "trovane:reopen-onboarding"]) listeners.get(name)!({ payload: null });
    listeners.get("alert-action")!({ payload: { source: "tray", action: "dockmode" } });
    window.dispatchEvent(new CustomEvent("trovane:start-tour"));
    expect(calls).toEqual([]);
  });

  it("hears the page's events and lets go of every subscription on unmount", async () => {
    const calls: string[] = [];
    await mount(<Events calls={calls} />);
    const page = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));
    page("trovane:shell-switch-tab", "dev");
    page("trovane:shell-switch-tab", 4);
    page("trovane:shell-reveal-widget", "tasks");
    page("trovane:shell-launch-widget", "todo");
    page("trovane:open-catalog", { id: "weather" });
    page("trovane:start-tour");
    page("trovane:reopen-onboarding");
    expect(calls).toEqual(["tab dev", "goto tasks", "launch todo", "catalog weather", "tour", "onboarding"]);
    await act(async () => root?.unmount());
    root = null;
    await Promise.resolve();
    expect(unlistened.sort()).toEqual([
      "alert-action",
      "detached-dismissed",
      "detached-moved",
      "launch-widget",
      "open-launch",
      "open-module-window",
      "open-notif-center",
      "open-settings",
      "trovane:goto-widget",
      "trovane:open-catalog",
      "trovane:reopen-onboarding",
      "trovane:start-tour",
      "widget-closed",
    ]);
    page("trovane:shell-switch-tab", "dev");
    expect(calls).toHaveLength(6);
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
