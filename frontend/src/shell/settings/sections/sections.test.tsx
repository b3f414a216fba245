// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Locale } from "../../../i18n/languages";
import { resetUpdateFlow } from "../../updater/flow";
import { byText, checkbox, click, FakeBridge, FakeStores, render, sectionProps, settle, unmount } from "./sections.test-support";

const { bridge, stores, language, modules, events } = vi.hoisted(() => ({
  events: new Map<string, (event: { payload: unknown }) => void>(),
  bridge: { current: null as unknown as FakeBridge },
  stores: { current: null as unknown as FakeStores },
  language: { locale: "en" as Locale },
  modules: [
    { id: "todo", name: "To-do", notifications: true },
    { id: "alarms", name: "Alarmas", nameKey: "alarms.name", notifications: true },
    { id: "calc", name: "Math" },
  ],
}));

vi.mock("../../../host/invoke", () => ({ invoke: (command: string, args?: Record<string, unknown>) => bridge.current.invoke(command, args) }));
vi.mock("../../../host", async (original) => ({
  ...(await original<typeof import("../../../host")>()),
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    events.set(name, handler);
    return Promise.resolve(() => Promise.resolve());
  },
}));
vi.mock("../../../store", async (original) => ({
  ...(await original<typeof import("../../../store")>()),
  createStore: (name: string, defaults: object) => stores.current.of(name, defaults),
  deviceRecordStore: (defaults: object) => stores.current.of("device", defaults),
}));
vi.mock("../../../i18n", async (original) => {
  const actual = await original<typeof import("../../../i18n")>();
  return { ...actual, useI18n: () => ({ ...actual.createTranslator(language.locale, false), setLocale: () => undefined }) };
});
vi.mock("../../../widgets", async () => {
  const { notificationSources } = await import("../../../widgets/registry");
  const registry = { getAvailable: () => modules, find: (id: string) => modules.find((module) => module.id === id), subscribe: () => () => undefined };
  return { registry, useRegistry: () => modules, notificationSources };
});

bridge.current = new FakeBridge();
stores.current = new FakeStores();

const { NotificationSections } = await import("./NotificationSections");
const { AppSections } = await import("./AppSections");
const { appConfigStore, deviceStore } = await import("../../../records");
const { usageStore } = await import("../../../usage");
const { firstrunStore, legalStore } = await import("../../onboarding/Onboarding");
const { notificationHistoryStore } = await import("./parts");
const { SEARCH_ENTRIES } = await import("../model");
const { PRESENTATION_OFF } = await import("../../presentation");
const { FRAME_TABLES, LOCALES, keyPaths } = await import("../../../i18n");
const { setMainWindow } = await import("../../../lib/session");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Made once with their real defaults; every test starts from those.
for (const store of [appConfigStore, deviceStore, usageStore, firstrunStore, legalStore, notificationHistoryStore]) store();

const host = () => bridge.current;
const store = (name: string) => stores.current.of<Record<string, unknown>>(name);

function answerDesktop({ granted = true, monitors = 1 } = {}) {
  host().answer("plugin:app|version", () => "1.2.3");
  host().answer("plugin:notification|is_permission_granted", () => granted);
  host().answer("plugin:notification|request_permission", () => (granted ? "granted" : "denied"));
  host().answer("plugin:notification|notify", () => 7);
  host().answer("plugin:window|available_monitors", () => Array.from({ length: monitors }, (_, index) => ({ name: `m${index}` })));
  host().answer("system_checks", () => [
    { id: "icloud", level: "na", reason: "unsupported", info: "El backup en iCloud es solo para macOS." },
    { id: "hotkeys", level: "ok", reason: "ok", info: null },
  ]);
  host().answer("open_link", () => null);
  host().answer("open_mailto", () => null);
}

beforeEach(() => {
  language.locale = "en";
  host().reset();
  stores.current.reset();
  answerDesktop();
});

afterEach(unmount);

describe("search targets", () => {
  // The entries of the preferences pane that these sections draw, and the whole app pane.
  const ours = SEARCH_ENTRIES.filter(
    (entry) => entry.only !== "macos" && entry.only !== "windows" && (entry.pane === "app" || /^(notifications|presentation)/.test(entry.id)),
  );

  it("every search entry of these sections finds its element", async () => {
    const view = await render(
      <>
        <NotificationSections {...sectionProps()} />
        <AppSections {...sectionProps()} />
      </>,
    );
    const drawn = new Set([...view.querySelectorAll<HTMLElement>("[data-setting]")].map((element) => element.dataset.setting));
    expect(ours.length).toBeGreaterThan(10);
    expect(ours.map((entry) => entry.id).filter((id) => !drawn.has(id))).toEqual([]);
  });

  it("every search entry of these sections has its label in every language", () => {
    for (const code of LOCALES) {
      const held = new Set(keyPaths(FRAME_TABLES[code]!));
      expect({ code, missing: ours.map((entry) => entry.labelKey).filter((key) => !held.has(key)) }).toEqual({ code, missing: [] });
    }
  });
});

describe("notification sections", () => {
  const mount = () => render(<NotificationSections {...sectionProps()} />);

  it("turns notifications off and on, asking for the permission when it was never asked", async () => {
    host().answer("plugin:notification|is_permission_granted", () => {
      throw "no answer";
    });
    const view = await mount();
    expect(view.textContent).toContain("Permission to notify hasn't been asked yet.");
    await click(checkbox(view, "Show system notifications"));
    expect(store("app.config").get().notifications).toBe(false);
    expect(view.querySelector("[data-notification-test]")).toBeNull();
    await click(checkbox(view, "Show system notifications"));
    expect(store("app.config").get().notifications).toBe(true);
    expect(host().sent("plugin:notification|request_permission")).toHaveLength(1);
    expect(view.textContent).toContain("Permission granted: the system shows notifications.");
  });

  it("sends the test notification through post_notification into the log, and tells when it cannot be shown", async () => {
    host().answer("post_notification", () => null);
    const view = await mount();
    await click(view.querySelector("[data-notification-test]"));
    expect(host().sent("post_notification")).toEqual([{ title: "Quorvantel Trovane", body: "Notifications are working! 🎉" }]);
    expect(host().sent("plugin:notification|notify")).toEqual([]);
    expect(view.querySelector("[role=alert]")).toBeNull();
    const logged = () =>
      (store("notif.history").get().records as { source: string; via: string; reason?: string; read: boolean }[]).map(({ source, via, reason, read }) => ({
        source,
        via,
        reason,
        read,
      }));
    expect(logged()).toEqual([{ source: "settings", via: "os", reason: undefined, read: false }]);

    host().answer("post_notification", () => {
      throw "no server";
    });
    // A second one within the duplicate window would be folded into the first.
    await act(async () => store("notif.history").replace({ version: 2, records: [] }));
    await click(view.querySelector("[data-notification-test]"));
    expect(view.querySelector("[role=alert]")?.textContent).toBe("Couldn't show the notification. Check that notifications are on here and in the system.");
    expect(logged()).toEqual([{ source: "settings", via: "suppressed", reason: "failed", read: true }]);
  });

  it("disables the test while the system denies notifications, and offers the system's settings", async () => {
    answerDesktop({ granted: false });
    const view = await mount();
    expect(view.textContent).toContain("there's no permission or no notification service");
    expect(view.querySelector<HTMLButtonElement>("[data-notification-test]")!.disabled).toBe(true);
    await click(view.querySelector("[data-notification-settings]"));
    expect(host().sent("open_notification_settings")).toHaveLength(1);
  });

  it("mutes and unmutes a notifying widget, listing the system's own sources too", async () => {
    store("app.config").replace({ version: 1, notificationsMutedModules: ["todo", "gone"] });
    const view = await mount();
    const list = view.querySelector<HTMLElement>('[data-setting="notifications-widgets"]')!;
    const labels = [...list.querySelectorAll(".settings-row-label")].map((label) => label.textContent);
    expect(labels).toEqual(["To-do", "Alarmas", "Timer", "Agent (MCP)"]);
    expect(checkbox(list, "To-do").checked).toBe(false);
    expect(checkbox(list, "Timer").checked).toBe(true);
    await click(checkbox(list, "To-do"));
    await click(checkbox(list, "Timer"));
    expect(store("app.config").get().notificationsMutedModules).toEqual(["gone", "timer"]);
  });

  it("counts the log and clears it only once confirmed", async () => {
    store("notif.history").replace({ version: 2, records: [{ id: 1 }, { id: 2 }] });
    const view = await mount();
    const log = view.querySelector<HTMLElement>('[data-setting="notifications-history"]')!;
    expect(log.querySelector("[data-history-count]")!.textContent).toBe("2 notifications logged");
    await click(byText(log, "button", "Clear log"));
    expect(log.textContent).toContain("Delete every notification in the log?");
    await click(byText(log, "button", "No"));
    expect(store("notif.history").get().records).toHaveLength(2);
    await click(byText(log, "button", "Clear log"));
    await click(byText(log, "button", "Save"));
    expect(store("notif.history").get()).toEqual({ version: 2, records: [] });
    expect(log.querySelector("[data-history-count]")!.textContent).toBe("The log is empty.");
    expect(log.textContent).toContain("Log cleared.");
    expect(byText(log, "button", "Clear log")).toBeUndefined();
  });

  it.each([
    { window: "main", records: 2, offered: true },
    { window: "main", records: 0, offered: false },
    { window: "settings", records: 2, offered: false },
  ])("offers the notification centre from the log in $window with $records records: $offered", async ({ window: label, records, offered }) => {
    setMainWindow(label === "main");
    store("notif.history").replace({ version: 2, records: Array.from({ length: records }, (_, id) => ({ id })) });
    const props = sectionProps({ frame: label === "main" ? "sheet" : "window" });
    const asked: Event[] = [];
    const onAsk = (event: Event) => asked.push(event);
    window.addEventListener("trovane:open-notif-center", onAsk);
    try {
      const view = await render(<NotificationSections {...props} />);
      const button = view.querySelector('[data-setting="notifications-history"] [data-open-notif-center]');
      expect(button !== null).toBe(offered);
      if (!button) return;
      expect(button.textContent).toBe("Notifications");
      await click(button);
      expect({ asked: asked.length, closed: props.closed }).toEqual({ asked: 1, closed: 1 });
    } finally {
      window.removeEventListener("trovane:open-notif-center", onAsk);
      setMainWindow(true);
    }
  });

  it("keeps the alert choice in the device record and applies it", async () => {
    answerDesktop({ monitors: 2 });
    const view = await mount();
    expect(view.textContent).toContain("2 screens connected now.");
    expect(checkbox(view, "Show alerts on every screen").checked).toBe(true);
    await click(checkbox(view, "Show alerts on every screen"));
    expect(store("device").get().alertsOnAllScreens).toBe(false);
    expect(view.textContent).not.toContain("On-screen alerts aren't available in this version yet");
    expect(host().sent("set_alerts_on_all_screens")).toEqual([{ on: false }]);
  });

  it("shows the back end's presentation state and sends each change", async () => {
    const presenting = {
      manual: true,
      auto: false,
      on: true,
      manual_left_ms: 3_540_001,
      auto_detect: false,
      seen: "nothing",
      defer_in_games: false,
      defers: false,
    };
    host().answer("presentation_state", () => presenting);
    host().answer("set_presentation_mode", () => null);
    host().answer("set_presentation_auto_detect", () => {
      // The device record is written before the back end hears of it.
      expect(store("device").get().presentationAutoDetect).toBe(true);
      return null;
    });
    const view = await mount();
    await settle();
    expect(checkbox(view, "I'm presenting (hold alerts)").checked).toBe(true);
    expect(view.textContent).toContain("Turns itself off in 60 min.");
    await click(checkbox(view, "I'm presenting (hold alerts)"));
    expect(host().sent("set_presentation_mode")).toEqual([{ on: false }]);
    expect(store("device").get().presentationAutoDetect).toBeUndefined();

    await click(checkbox(view, "Detect presentations automatically"));
    expect(host().sent("set_presentation_auto_detect")).toEqual([{ on: true }]);
    // Deferring in games is offered only where the desktop can tell a game.
    expect(view.textContent).not.toContain("Hold alerts during full-screen games");
  });

  it("tells when detection turned the mode on", async () => {
    host().answer("presentation_state", () => ({ ...PRESENTATION_OFF, auto: true, on: true, auto_detect: true, seen: "fullscreen" }));
    const view = await mount();
    await settle();
    expect(view.textContent).toContain("On: a full-screen app was detected.");
    expect(checkbox(view, "I'm presenting (hold alerts)").checked).toBe(false);
    expect(view.textContent).not.toContain("Turns itself off");

    // Each announcement replaces the copy.
    await act(async () => events.get("presentation-changed")!({ payload: { ...PRESENTATION_OFF, manual: true, on: true, manual_left_ms: 60_000 } }));
    expect(checkbox(view, "I'm presenting (hold alerts)").checked).toBe(true);
    expect(view.textContent).toContain("Turns itself off in 1 min.");
    expect(view.textContent).not.toContain("On: a full-screen app was detected.");
  });
});

describe("app sections", () => {
  const mount = (overrides = {}) => {
    const props = sectionProps(overrides);
    return render(<AppSections {...props} />).then((view) => ({ view, props }));
  };
  const status = (view: HTMLElement) => view.querySelector<HTMLElement>('[data-setting="syscheck"]')!;
  const rows = (view: HTMLElement) => [...status(view).querySelectorAll<HTMLElement>("[data-check]")].map((row) => `${row.dataset.check}:${row.dataset.level}`);

  it("shows notifications turned off as a row that needs nothing", async () => {
    store("app.config").replace({ version: 1, notifications: false });
    const { view } = await mount();
    expect(rows(view)).toEqual(["hotkeys:ok", "notifications:off", "icloud:na"]);
    expect(status(view).querySelector("[data-syscheck-summary]")!.textContent).toBe("All good");
    expect(host().sent("system_checks")).toEqual([{ deep: false }]);
  });

  it("keeps the notifications row when the check fails, and checks again deeply", async () => {
    answerDesktop({ granted: false });
    host().answer("system_checks", () => {
      throw "boom";
    });
    const { view, props } = await mount();
    expect(rows(view)).toEqual(["notifications:error"]);
    expect(status(view).querySelector("[data-syscheck-summary]")!.textContent).toBe("1 thing needs attention");
    await click(status(view).querySelector('[data-jump="notifications"]'));
    expect(props.jumps).toEqual(["notifications"]);

    host().answer("system_checks", () => [{ id: "hotkeys", level: "warn", reason: "popoverFallback", info: "ctrl+alt+KeyK" }]);
    await click(status(view).querySelector("[data-syscheck-recheck]"));
    expect(host().sent("system_checks").at(-1)).toEqual({ deep: true });
    expect(rows(view)).toEqual(["notifications:error", "hotkeys:warn"]);
    expect(status(view).textContent).toContain("Your shortcut couldn't be registered; Ctrl+Alt+K is active instead.");
  });

  it("names the lost secondary shortcuts and jumps to the first", async () => {
    host().answer("system_checks", () => [{ id: "hotkeys", level: "warn", reason: "secondaryLost", info: "note,library" }]);
    const { view, props } = await mount();
    expect(status(view).querySelector('[data-check="hotkeys"]')!.textContent).toContain("Couldn't be registered: Notes shortcut, Library shortcut.");
    await click(status(view).querySelector('[data-jump="noteHotkey"]'));
    expect(props.jumps).toEqual(["noteHotkey"]);
  });

  it("keeps the telemetry choice and hands the welcome flow to the popover", async () => {
    host().answer("popover_action", () => null);
    const { view, props } = await mount();
    await click(checkbox(view, "Share anonymous usage statistics with Quorvantel"));
    expect(store("device").get().telemetryEnabled).toBe(true);
    await click(view.querySelector("[data-reopen-onboarding]"));
    expect(host().sent("popover_action")).toEqual([{ action: "reopen-onboarding", id: null }]);
    expect(props.closed).toBe(1);
  });

  it("asks the popover page itself for the welcome flow in the sheet", async () => {
    const heard = vi.fn();
    window.addEventListener("trovane:reopen-onboarding", heard);
    const { view, props } = await mount({ frame: "sheet" });
    await click(view.querySelector("[data-reopen-onboarding]"));
    window.removeEventListener("trovane:reopen-onboarding", heard);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(host().sent("popover_action")).toEqual([]);
    expect(props.closed).toBe(1);
  });

  it("counts usage once switched on and clears the counts only once confirmed", async () => {
    const { view } = await mount();
    await click(checkbox(view, "Record my usage statistics (local)"));
    expect(store("usage").get()).toMatchObject({ enabled: true, installedAt: expect.any(String) });
    expect(view.textContent).toContain("Nothing counted yet.");

    await act(async () =>
      store("usage").replace({
        ...store("usage").get(),
        totalOpens: 9,
        dailyOpens: { "2026-01-02": 4 },
        byWidget: { calc: { opens: 2, lastUsed: "x" }, todo: { opens: 5, lastUsed: "y" } },
        dailyLog: { "2026-01-01": { todo: 5 }, "2026-01-02": { calc: 2 } },
      }),
    );
    expect(view.querySelector("[data-usage-figures]")!.textContent).toBe("Panel opens9Most used widgetTo-doActive days2");
    await click(byText(view, "button", "Clear statistics"));
    await click(byText(view, "button", "No"));
    expect(store("usage").get().totalOpens).toBe(9);
    await click(byText(view, "button", "Clear statistics"));
    await click(byText(view, "button", "Save"));
    expect(store("usage").get()).toMatchObject({ totalOpens: 0, byWidget: {}, dailyLog: {}, dailyOpens: { "2026-01-02": 4 }, enabled: true });
    expect(view.textContent).toContain("Statistics cleared.");
  });

  it.each<[Locale, string | undefined, string, string[]]>([
    ["en", "1.5", "You accepted version 1.5 of 2026-08-16.", ["https://trovane.app/trovane/terms", "https://trovane.app/privacy"]],
    [
      "en",
      "1.2",
      "You accepted version 1.2, which is no longer current.",
      ["https://trovane.app/trovane/terms", "https://trovane.app/trovane/terms/v1.2", "https://trovane.app/privacy"],
    ],
    [
      "es",
      "1.2",
      "Aceptaste la versión 1.2, que ya no es la vigente.",
      ["https://trovane.app/es/trovane/terms", "https://trovane.app/es/trovane/terms/v1.2", "https://trovane.app/es/privacy"],
    ],
    ["en", "beta", "You accepted version beta, which is no longer current.", ["https://trovane.app/trovane/terms", "https://trovane.app/privacy"]],
    ["en", undefined, "You haven't accepted the terms yet.", ["https://trovane.app/trovane/terms", "https://trovane.app/privacy"]],
  ])("terms in %s with %s accepted read %j and open their pages", async (locale, accepted, line, pages) => {
    language.locale = locale;
    store("legal").replace(accepted === undefined ? {} : { acceptedVersion: accepted });
    const { view } = await mount();
    const terms = view.querySelector<HTMLElement>('[data-setting="terms"]')!;
    expect(terms.querySelector("h3")!.textContent).toBe(
      locale === "es" ? "Términos y Condiciones de Quorvantel Trovane" : "Quorvantel Trovane Terms & Conditions",
    );
    expect(terms.querySelector("[data-terms-line]")!.textContent).toBe(line);
    for (const button of [...terms.querySelectorAll<HTMLElement>(".settings-buttons button")].slice(1)) await click(button);
    expect(
      host()
        .sent("open_link")
        .map((args) => args.url),
    ).toEqual(pages);
    await click(terms.querySelector(".settings-buttons button"));
    expect(terms.querySelector("[data-terms-text]")!.textContent).toContain("soporte@trovane.app");
  });

  it.each<[Locale, string]>([
    ["en", "Couldn't open it: gio: https://trovane.app/privacy: Operation not supported"],
    ["es", "No se pudo abrir: gio: https://trovane.app/es/privacy: Operation not supported"],
  ])("in %s, a privacy policy that does not open says why", async (locale, text) => {
    language.locale = locale;
    host().answer("open_link", (args) => {
      throw `gio: ${String(args.url)}: Operation not supported`;
    });
    const { view } = await mount();
    const terms = view.querySelector<HTMLElement>('[data-setting="terms"]')!;
    await click([...terms.querySelectorAll<HTMLElement>(".settings-buttons button")].at(-1)!);
    expect(terms.textContent).toContain(text);
  });

  it("writes the support mail with the version and the system", async () => {
    const { view } = await mount();
    await click(view.querySelector('[data-support="feature"]'));
    const url = host().sent("open_mailto")[0]!.url as string;
    const query = new URLSearchParams(url.slice(url.indexOf("?") + 1));
    expect(url.startsWith("mailto:soporte@trovane.app?")).toBe(true);
    expect(query.get("subject")).toBe("Trovane — pedido de función (v1.2.3)");
    expect(query.get("body")!.split("\n").slice(-3)).toEqual(["---", "Quorvantel Trovane v1.2.3", "Linux"]);

    host().answer("open_mailto", () => {
      throw "Solo se abren enlaces mailto:.";
    });
    await click(view.querySelector('[data-support="problem"]'));
    expect(view.querySelector('[data-setting="support"] [role=alert]')!.textContent).toBe("Couldn't open the mail client: Solo se abren enlaces mailto:.");
  });

  describe("data reset", () => {
    const reset = (view: HTMLElement) => view.querySelector<HTMLElement>('[data-setting="reset"]')!;
    async function confirmReset(view: HTMLElement) {
      await click(byText(reset(view), "button", "Delete all my data…"));
      expect(reset(view).textContent).toContain("This deletes ALL your configuration");
      await click(byText(reset(view), "button", "Continue"));
      expect(reset(view).textContent).toContain("Final confirmation: delete everything and relaunch?");
      await click(byText(reset(view), "button", "Yes, delete and relaunch"));
    }

    it("asks twice, then turns autostart off, erases and relaunches", async () => {
      host().answer("plugin:autostart|disable", () => {
        throw "no autostart entry";
      });
      host().answer("reset_all_data", () => null);
      host().answer("relaunch_app", () => null);
      const { view } = await mount();
      await click(byText(reset(view), "button", "Delete all my data…"));
      await click(byText(reset(view), "button", "Cancel"));
      expect(byText(reset(view), "button", "Delete all my data…")).toBeDefined();
      await confirmReset(view);
      expect(
        host()
          .commands()
          .filter((command) => ["plugin:autostart|disable", "reset_all_data", "relaunch_app"].includes(command)),
      ).toEqual(["plugin:autostart|disable", "reset_all_data", "relaunch_app"]);
    });

    it("shows its work with both buttons disabled", async () => {
      let finish: (value: null) => void = () => undefined;
      host().answer("plugin:autostart|disable", () => null);
      host().answer("reset_all_data", () => new Promise((resolve) => (finish = resolve)));
      host().answer("relaunch_app", () => null);
      const { view } = await mount();
      await confirmReset(view);
      const buttons = [...reset(view).querySelectorAll<HTMLButtonElement>("button")];
      expect(buttons.map((button) => [button.textContent, button.disabled])).toEqual([
        ["Cancel", true],
        ["Deleting…", true],
      ]);
      finish(null);
      await settle();
      expect(host().sent("relaunch_app")).toHaveLength(1);
    });

    it.each(["reset_all_data", "relaunch_app"])("returns to its first step when %s fails", async (failing) => {
      host().answer("plugin:autostart|disable", () => null);
      host().answer("reset_all_data", () => null);
      host().answer("relaunch_app", () => null);
      host().answer(failing, () => {
        throw "No se pudo borrar /x: busy";
      });
      const { view } = await mount();
      await confirmReset(view);
      expect(byText(reset(view), "button", "Delete all my data…")).toBeDefined();
      expect(reset(view).querySelector("[role=alert]")!.textContent).toBe("Couldn't delete everything: No se pudo borrar /x: busy");
      if (failing === "reset_all_data") expect(host().sent("relaunch_app")).toEqual([]);
    });
  });

  it("keeps the automatic updates as the inverse flag, tells the back end and checks on request", async () => {
    resetUpdateFlow();
    host().answer("set_auto_update_enabled", () => null);
    host().answer("is_dev_build", () => false);
    host().answer("plugin:updater|check", () => null);
    host().answer("schedule_update_recheck", () => null);
    host().answer("set_pending_update", () => null);
    const { view } = await mount();
    const updates = view.querySelector<HTMLElement>('[data-setting="updates"]')!;
    expect(updates.querySelector("[data-app-version]")!.textContent).toBe("Current version: 1.2.3");
    expect(checkbox(updates, "Update automatically").checked).toBe(true);
    await click(checkbox(updates, "Update automatically"));
    await settle();
    expect(store("device").get().autoUpdateDisabled).toBe(true);
    expect(checkbox(updates, "Update automatically").checked).toBe(false);
    expect(host().sent("set_auto_update_enabled")).toEqual([{ on: false }]);
    await click(byText(updates, "button", "Check for updates"));
    await settle();
    expect(host().sent("plugin:updater|check")).toHaveLength(1);
    expect(host().sent("set_pending_update")).toEqual([{ version: null, required: false, firstSeenMs: 0, lastNagMs: 0 }]);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 850));
    });
    expect(updates.querySelector("[role=status]")!.textContent).toBe("You're on the latest version.");
    resetUpdateFlow();
  });

  it("opens the support page and brings the hidden heart back", async () => {
    const until = new Date(2099, 2, 7, 12).getTime();
    store("firstrun").replace({ version: 1, apoyoHeartHiddenUntil: until });
    const { view } = await mount();
    const apoyo = view.querySelector<HTMLElement>('[data-setting="apoyo"]')!;
    expect(apoyo.textContent).toContain("The ♥ in the bar is hidden until March 7.");
    await click(apoyo.querySelector("[data-apoyo-open]"));
    expect(host().sent("open_link")).toEqual([{ url: "https://trovane.app/trovane/support?utm_source=trovane&utm_medium=app&utm_campaign=support" }]);
    await click(apoyo.querySelector("[data-apoyo-show]"));
    expect(store("firstrun").get()).toEqual({ version: 1 });
    expect(apoyo.querySelector("[data-apoyo-show]")).toBeNull();
  });
});
