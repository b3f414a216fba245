// @vitest-environment jsdom
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { widgetEntry } from "./catalog/catalog.test-support";

// The whole popover, mounted as the main window shows it (its shell, stores,
// events, menus and texts) over a back end in memory: one user's session,
// step by step.

// The usage count and telemetry's timers, which would fire after the page's
// environment is gone, are left out.
vi.mock("../usage", async (original) => ({
  ...(await original<typeof import("../usage")>()),
  startPopoverUsage: () => undefined,
}));

const { backEnd, routeHostHere } = await import("./whole-popover.test-support");
routeHostHere();
const page = await import("./popover-page.test-support");
const { click, hostEvent, menuItem, openAppMenu, openMenu, press, rightClick, settle, until, windowEvent } = page;

vi.setConfig({ testTimeout: 60_000 });

const record = (over: object) => ({ source: "timer", title: "Tea", body: "Ready", via: "os", at_ms: 1_000, key: "k", read: false, ...over });
const historyRecords = () => (backEnd.data("notif.history") as { records: { read: boolean }[] }).records;

let view: HTMLElement;
beforeAll(async () => {
  // The chunks the steps open are fetched up front, so a step waits for the page, not for the test runner's transforms.
  await Promise.all([
    import("./about/About"),
    import("./ContextMenu"),
    import("./notif-center/NotifCenter"),
    import("./popover/app-menu"),
    import("./palette/ListedPalette"),
    import("./stack-menus"),
    import("./settings/Settings"),
    import("./popover/CatalogSheet"),
  ]);
  view = await page.mountPopover({
    device: { lastActiveTab: "focus", activeSpace: "Productivity" },
    "todo.data": { version: 1, lines: [{ id: "bread", kind: "item", text: "Bread", author: "user", tier: "today" }] },
    "notif.history": {
      version: 2,
      records: [record({ key: "a", at_ms: 1_000 }), record({ key: "b", at_ms: 2_000, title: "Standup", source: "alarms", via: "alert", rung: "blocking" })],
    },
  });
});
afterAll(page.unmountPopover);

describe("the whole popover", () => {
  it("opens the catalog in its popover section focused on each item asked for, by host event or window event, and moves it into its window", async () => {
    backEnd.answers.set("fetch_catalog_bundled", () => ({ version: 2, items: [widgetEntry("dino"), widgetEntry("snake")] }));
    backEnd.answers.set("plugins_list", () => []);
    backEnd.answers.set("bundled_plugins_list", () => []);
    const focused = (id: string) => document.querySelector(`[data-view="catalog-sheet"] [data-catalog-item="${id}"].catalog-row-focused`) !== null;
    await hostEvent("trovane:open-catalog", "dino");
    await until(() => focused("dino"), "dino focused in the section");
    await windowEvent("trovane:open-catalog", { id: "snake" });
    await until(() => focused("snake") && !focused("dino"), "snake focused in the section");
    expect(backEnd.callsOf("open_catalog_window")).toHaveLength(0);
    expect(document.querySelector("[data-catalog-sheet-updated]")?.textContent).toBe("Not downloaded yet");

    await click(document.querySelector('[data-view="catalog-sheet"] [data-open-window]'));
    expect(backEnd.callsOf("open_catalog_window").map((call) => call.args.title)).toEqual(["Catalog — Quorvantel Trovane"]);
    expect(document.querySelector('[data-view="catalog-sheet"]')).toBeNull();
  });

  it("offers support in the application menu, and collapse-all in a tab of several widgets", async () => {
    const sections = view.querySelectorAll("section[data-widget-id]").length;
    expect(sections).toBeGreaterThan(1);
    await openAppMenu();
    expect(menuItem("support")).not.toBeNull();
    await click(menuItem("collapseAll"));
    await until(() => ((backEnd.data("layout") as { collapsedWidgets?: string[] } | undefined)?.collapsedWidgets ?? []).length === sections, "all collapsed");
    await openAppMenu();
    await click(menuItem("collapseAll"));
    await until(() => ((backEnd.data("layout") as { collapsedWidgets?: string[] }).collapsedWidgets ?? []).length === 0, "all expanded");
  });

  it("tells the back end that the menu's Quit came from the menu, not from a shortcut", async () => {
    await openAppMenu();
    await click(menuItem("quit"));
    await until(() => backEnd.callsOf("quit_app").length === 1, "the quit asked");
    expect(backEnd.callsOf("quit_app")[0]!.args).toEqual({ via: "menu" });
  });

  it("closes the about dialog and a widget menu when the unpinned panel hides", async () => {
    await openAppMenu();
    await click(menuItem("about"));
    await until(() => document.querySelector('[role="dialog"]') !== null, "the about dialog opened");
    await rightClick(view.querySelector("section[data-widget-id]"));
    await until(() => openMenu() !== null, "the widget menu opened");
    await hostEvent("popover-hidden");
    expect(openMenu()).toBeNull();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    await hostEvent("popover-shown");
  });

  it("retires the palette's coach hint once the palette opened", async () => {
    await press("k", { code: "KeyK", ctrlKey: true });
    await until(() => (backEnd.data("firstrun") as { coachEverPalette?: boolean }).coachEverPalette === true, "coachEverPalette written");
    await press("Escape");
  });
});

describe("Escape with a menu open", () => {
  const section = (id: string) => view.querySelector(`section[data-widget-id="${id}"]`);
  it.each([
    ["a widget's menu", () => section("todo")],
    ["a tab's menu", () => view.querySelector('.tab-bar [role="tab"]')],
    ["the to-do line's own menu", () => view.querySelector('section[data-widget-id="todo"] [data-line="bread"]')],
  ])("closes %s and leaves the panel shown", async (_name, target) => {
    await windowEvent("trovane:shell-switch-tab", "quick");
    await until(() => target() !== null, "the menu's owner is on screen");
    await rightClick(target());
    await until(() => openMenu() !== null, "the menu opened");
    const parked = backEnd.callsOf("park_popover").length;
    await press("Escape");
    expect(openMenu()).toBeNull();
    expect(backEnd.callsOf("park_popover")).toHaveLength(parked);
  });
});

describe("the to-do's date picker", () => {
  const line = () => view.querySelector('section[data-widget-id="todo"] [data-line="bread"]');
  const picker = () => line()?.querySelector(".todo-date-picker") ?? null;
  const revisitOn = () => (backEnd.data("todo.data") as { lines: { id: string; revisitOn?: string }[] }).lines.find((l) => l.id === "bread")?.revisitOn;

  const open = async () => {
    await windowEvent("trovane:shell-switch-tab", "quick");
    await until(() => line() !== null, "the line is on screen");
    await click(line()!.querySelector('button[aria-label="Date: which day it shows up in Today"]'));
    expect(picker()).not.toBeNull();
  };
  const focusedDay = () => (document.activeElement as HTMLElement | null)?.dataset.day;
  const monthLater = (day: string) => {
    const [year, month, date] = day.split("-").map(Number) as [number, number, number];
    const last = new Date(month === 12 ? year + 1 : year, month === 12 ? 1 : month + 1, 0).getDate();
    return `${month === 12 ? year + 1 : year}-${String((month % 12) + 1).padStart(2, "0")}-${String(Math.min(date, last)).padStart(2, "0")}`;
  };

  it("keeps the picker open while the keys step through months, and applies the day on Enter", async () => {
    await open();
    const chosen = picker()!.querySelector<HTMLButtonElement>('.day-grid-day[tabindex="0"]')!;
    chosen.focus();
    const start = chosen.dataset.day!;
    await press("PageDown");
    expect(focusedDay()).toBe(monthLater(start));
    expect(picker()).not.toBeNull();
    expect(revisitOn()).toBeUndefined();
    await press("Enter");
    await until(() => revisitOn() === monthLater(start), "the day applied");
    expect(picker()).toBeNull();
  });

  it("applies a clicked day at once, from a week that starts on the locale's first day", async () => {
    // The line back in Today, as the mount seeded it.
    const { todoStore } = await import("../widgets/todo/store");
    await todoStore().mutate((record) => ({
      ...record,
      lines: record.lines.map((each) => {
        if (each.id !== "bread") return each;
        const { revisitOn: _undated, ...rest } = each;
        return { ...rest, tier: "today" as const };
      }),
    }));
    await settle();
    await open();
    const heads = [...picker()!.querySelectorAll(".day-grid-head")].map((head) => head.textContent);
    // English from an en-US page: weeks start on Sunday, in the calendar widget too.
    expect(heads).toEqual(["S", "M", "T", "W", "T", "F", "S"]);
    await click(picker()!.querySelector(".day-grid-nav button:last-child"));
    const day = [...picker()!.querySelectorAll<HTMLButtonElement>(".day-grid-day:not(.is-outside)")][9]!;
    await click(day);
    await until(() => revisitOn() === day.dataset.day, "the clicked day applied");
    expect(picker()).toBeNull();
  });
});

describe("the notification centre", () => {
  it("opens from the application menu, lists the history newest first and acknowledges it, which clears the bell", async () => {
    await openAppMenu();
    await click(menuItem("notifs"));
    await until(() => document.querySelector("[data-notif-center]") !== null, "the centre opened");
    const rows = [...document.querySelectorAll("[data-notif-row]")].map((row) => row.textContent ?? "");
    expect(rows).toHaveLength(2);
    expect(rows[0]).toContain("Standup");
    expect(rows[1]).toContain("Tea");
    await until(() => historyRecords().every((row) => row.read), "every row read");
    await until(() => backEnd.callsOf("set_unread_notifications").at(-1)?.args.count === 0, "the count of 0 sent");
    await press("Escape");
    expect(document.querySelector("[data-notif-center]")).toBeNull();
  });

  it("opens on the back end's request and tells it the count again, so a bell the back end rang alone clears", async () => {
    const before = backEnd.callsOf("set_unread_notifications").length;
    await hostEvent("open-notif-center");
    await until(() => document.querySelector("[data-notif-center]") !== null, "the centre opened");
    await until(() => backEnd.callsOf("set_unread_notifications").length > before, "the count sent again");
    expect(backEnd.callsOf("set_unread_notifications").at(-1)?.args.count).toBe(0);
    await press("Escape");
  });

  it("opens from the settings' notification log, which makes way for it", async () => {
    await hostEvent("open-settings");
    await until(() => document.querySelector('[data-pane-tab="prefs"]') !== null, "the settings sheet opened");
    await click(document.querySelector('[data-pane-tab="prefs"]'));
    await until(() => document.querySelector("[data-open-notif-center]") !== null, "the log offers the centre");
    expect(document.querySelector("[data-open-notif-center]")!.textContent).toBe("Notifications");
    await click(document.querySelector("[data-open-notif-center]"));
    await until(() => document.querySelector("[data-notif-center]") !== null, "the centre opened");
    expect(document.querySelector('[data-view="settings-sheet"]')).toBeNull();
    await press("Escape");
  });
});
