// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { Search } from "../../ui/lucide";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MenuEntry } from "../../widgets/types";

const listeners = new Map<string, (event: { payload: unknown }) => void>();
const openRailMenu = vi.fn((_entries: unknown, _top: number, _theme: string) => Promise.resolve(7));
vi.mock("../../host", () => ({
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return Promise.resolve(() => undefined);
  },
}));
vi.mock("../../commands/windows", () => ({ openRailMenu: (entries: unknown, top: number, theme: string) => openRailMenu(entries, top, theme) }));

const { pickedEntry, toRailEntries, useMenuOpener } = await import("./rail-menus");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: ReturnType<typeof createRoot> | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  openRailMenu.mockClear();
});

const ran: string[] = [];
const ENTRIES: MenuEntry[] = [
  { key: "find", label: "Find", icon: Search, title: "Find a widget", onSelect: () => void ran.push("find") },
  "separator",
  {
    key: "theme",
    label: "Theme",
    submenu: [
      { key: "dark", label: "Dark", checked: true, onSelect: () => void ran.push("dark") },
      { key: "off", label: "Off", disabled: true, onSelect: () => void ran.push("off") },
    ],
  },
  { key: "quit", label: "Quit", danger: true },
];

describe("rail menus", () => {
  it("serialise with the icon's name and separators", () => {
    expect(toRailEntries(ENTRIES)).toEqual([
      { key: "find", label: "Find", icon: "Search", title: "Find a widget" },
      "separator",
      {
        key: "theme",
        label: "Theme",
        submenu: [
          { key: "dark", label: "Dark", checked: true },
          { key: "off", label: "Off", disabled: true },
        ],
      },
      { key: "quit", label: "Quit", danger: true },
    ]);
  });

  it.each([
    [["find"], "find"],
    [["theme", "dark"], "dark"],
    [["theme"], null],
    [["theme", "off"], null],
    [["quit"], null],
    [["nothing"], null],
    [[], null],
  ])("a pick along %j runs %s", (path, key) => {
    expect(pickedEntry(ENTRIES, path)?.key ?? null).toBe(key);
  });

  function Opener(props: {
    inRailWindow: boolean;
    inPage: (x: number, y: number) => void;
    expose: (open: (x: number, y: number, e: MenuEntry[]) => void) => void;
  }) {
    props.expose(useMenuOpener({ inRailWindow: props.inRailWindow, theme: "dark", openInPage: (x, y) => props.inPage(x, y) }));
    return null;
  }

  async function mount(inRailWindow: boolean) {
    let open: (x: number, y: number, e: MenuEntry[]) => void = () => undefined;
    const inPage = vi.fn();
    const container = document.createElement("div");
    root = createRoot(container);
    await act(async () => root!.render(<Opener inRailWindow={inRailWindow} inPage={inPage} expose={(fn) => (open = fn)} />));
    return { open: (y: number) => act(async () => open(3, y, ENTRIES)), inPage };
  }

  it("opens in a window while docked and runs only its own menu's picks", async () => {
    ran.length = 0;
    const { open, inPage } = await mount(true);
    await open(120);
    expect(openRailMenu).toHaveBeenCalledWith(toRailEntries(ENTRIES), 120, "dark");
    expect(inPage).not.toHaveBeenCalled();
    const pick = listeners.get("rail-menu-pick")!;
    pick({ payload: { id: 8, path: ["find"] } });
    pick({ payload: { id: 7, path: ["theme"] } });
    pick({ payload: { id: 7, path: ["theme", "dark"] } });
    expect(ran).toEqual(["dark"]);
  });

  it("falls back to the page when the window cannot open, and stays in the page otherwise", async () => {
    openRailMenu.mockImplementationOnce(() => Promise.reject("no window"));
    const docked = await mount(true);
    await docked.open(50);
    expect(docked.inPage).toHaveBeenCalledWith(3, 50);
    await act(async () => root?.unmount());
    const plain = await mount(false);
    await plain.open(60);
    expect(plain.inPage).toHaveBeenCalledWith(3, 60);
    expect(openRailMenu).toHaveBeenCalledTimes(1);
  });
});
