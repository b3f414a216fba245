// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { Boxes, Globe } from "../ui/lucide";
const { invoke } = vi.hoisted(() => ({ invoke: vi.fn((..._args: unknown[]): Promise<unknown> => Promise.resolve(null)) }));
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

import { fromCelsius, iconByName, installPluginSdk, isStale, scopedSdk, scopedStoreName, tempSymbol, timeAgo } from "./plugin-sdk";

describe("plugin SDK", () => {
  it.each([
    ["data", "acme.data"],
    ["acme.data", "acme.data"],
    ["acme", "acme"],
    ["a b.c", "acme.a%20b.c"],
  ])("scopes the store %s of plugin acme as %s", (name, scoped) => {
    expect(scopedStoreName("acme", name)).toBe(scoped);
  });

  it("shares the host's React and keeps assetUrl to the scoped copy", async () => {
    const target = { __TROVANE__: undefined } as unknown as Window;
    const sdk = installPluginSdk(target);
    expect(sdk.react).toBe(await import("react"));
    expect(sdk.hostApiVersion).toBe("0.24.0");
    expect(() => (sdk.assetUrl as (path: string) => string)("assets/a.png")).toThrow(
      'assetUrl("assets/a.png"): solo existe en el SDK escopeado de un plugin instalado',
    );
    const scoped = scopedSdk(sdk, "acme", "1.0.0");
    expect((scoped.assetUrl as (path: string) => string)("assets/a.png")).toMatch(/\/plugin\/acme\/assets\/a\.png\?v=1\.0\.0$/);
    expect(scoped.react).toBe(sdk.react);
  });

  it("finds icons by name, case and dashes aside", () => {
    expect(iconByName("globe")).toBe(Globe);
    expect(iconByName("GLO-be")).toBe(Globe);
    expect(iconByName("no-such-icon")).toBe(Boxes);
  });

  it("answers freshness and units as plugins expect", () => {
    const now = Date.parse("2026-01-02T12:00:00Z");
    expect(timeAgo("", now, "—")).toBe("—");
    expect(timeAgo("not a date", now, "?")).toBe("?");
    expect(timeAgo("2026-01-02T10:00:00Z", now, "", "en")).toBe("2h ago");
    expect(isStale("2026-01-02T10:00:00Z", 1, now)).toBe(true);
    expect(isStale("2026-01-02T10:00:00Z", 3, now)).toBe(false);
    expect(isStale("2026-01-02T10:00:00Z", 0, now)).toBe(false);
    expect(fromCelsius(100, "fahrenheit")).toBe(212);
    expect(fromCelsius(100, "celsius")).toBe(100);
    expect(tempSymbol("fahrenheit")).toBe("°F");
  });
});

describe("plugin SDK members", () => {
  it("carries the full icon table, every entry a component, and skips what is not one", async () => {
    const { PLUGIN_ICONS } = await import("../ui/plugin-icons");
    const { ListChecks, Boxes: Fallback } = await import("../ui/lucide");
    expect(Object.keys(PLUGIN_ICONS)).toHaveLength(171);
    for (const icon of Object.values(PLUGIN_ICONS)) expect(["function", "object"]).toContain(typeof icon);
    expect(iconByName("list-checks")).toBe(ListChecks);
    expect(iconByName("list_checks")).toBe(ListChecks);
    expect(iconByName("icon", { Icon: ListChecks, ICON: ListChecks })).toBe(Fallback);
    expect(iconByName("text", { Text: "not a component" })).toBe(Fallback);
  });

  it("gives plugins the store writes, the hooks and the notification table", () => {
    const sdk = installPluginSdk({ __TROVANE__: undefined } as unknown as Window);
    const storage = sdk.storage as Record<string, unknown>;
    const hooks = sdk.hooks as Record<string, unknown>;
    expect(typeof storage.onLocalWrite).toBe("function");
    expect(Object.keys(hooks).sort()).toEqual(["useCachedData", "useCopyFlash", "useDragReorder", "useFeedSource", "usePopoverVisible"]);
  });

  it.each([
    [
      "httpRequest",
      [{ method: "GET", url: "https://example.com/a" }],
      "http_request",
      { method: "GET", url: "https://example.com/a", headers: [], body: null },
    ],
    ["checkUrl", ["https://example.com/"], "check_url", { url: "https://example.com/" }],
    ["setWidgetOverlay", [{ id: "clock", on: true, monitor: "primary" }], "set_widget_overlay", { id: "clock", on: true, monitor: "primary" }],
    ["isWidgetOverlay", ["clock"], "is_widget_overlay", { id: "clock" }],
    ["appStatus", [{ name: "Glimpsel", bundleId: null, path: null }], "app_status", { app: { name: "Glimpsel", bundleId: null, path: null } }],
    ["launchApp", [{ name: "Files", bundleId: null, path: "/x.desktop" }], "launch_app", { app: { name: "Files", bundleId: null, path: "/x.desktop" } }],
    ["inspectApp", ["/usr/bin/foo"], "inspect_app", { path: "/usr/bin/foo" }],
    [
      "runCompanionAction",
      [{ bundleId: "com.quorvantel.glimpsel", action: "ocr" }],
      "run_companion_action",
      { bundleId: "com.quorvantel.glimpsel", action: "ocr" },
    ],
    ["remoteDevices", [], "remote_devices", {}],
    ["remoteDevices", [{ scanMs: 0 }], "remote_devices", { scanMs: 0 }],
    ["remoteForget", ["tv-1"], "remote_forget", { id: "tv-1" }],
    ["remotePairStart", ["10.0.0.5"], "remote_pair_start", { target: "10.0.0.5" }],
    ["remotePairFinish", ["00ff", "1234"], "remote_pair_finish", { pairingId: "00ff", pin: "1234" }],
    ["remotePairCancel", ["00ff"], "remote_pair_cancel", { pairingId: "00ff" }],
    ["remoteSend", ["tv-1", "up"], "remote_send", { id: "tv-1", command: "up" }],
    ["remoteStatus", ["tv-1"], "remote_status", { id: "tv-1" }],
  ])("passes %s on to its command", async (operation, args, command, sent) => {
    invoke.mockClear();
    const sdk = installPluginSdk({ __TROVANE__: undefined } as unknown as Window);
    const api = sdk.api as Record<string, (...args: unknown[]) => Promise<unknown>>;
    await api[operation]!(...args);
    expect(invoke).toHaveBeenCalledWith(command, sent);
  });

  it("hands a plugin the overlay's refusal in the interface language, and other failures as they came", async () => {
    const { currentTranslator, loadFrameTables } = await import("../i18n");
    const sdk = installPluginSdk({ __TROVANE__: undefined } as unknown as Window);
    const setWidgetOverlay = (sdk.api as Record<string, (args: unknown) => Promise<unknown>>).setWidgetOverlay!;
    await loadFrameTables(currentTranslator().locale);
    invoke.mockImplementationOnce(() => Promise.reject("needs-compositor"));
    const worded = currentTranslator().t("float.overlayNeedsCompositor");
    expect(worded).not.toBe("float.overlayNeedsCompositor");
    await expect(setWidgetOverlay({ id: "clock", on: true })).rejects.toBe(worded);
    invoke.mockImplementationOnce(() => Promise.reject("overlay-clock: la ventana ya existe"));
    await expect(setWidgetOverlay({ id: "clock", on: true })).rejects.toBe("overlay-clock: la ventana ya existe");
  });

  it("refuses callWidget before the window set up its channel", async () => {
    const sdk = installPluginSdk({ __TROVANE__: undefined } as unknown as Window);
    const callWidget = (sdk.api as Record<string, (id: string, action: string) => Promise<unknown>>).callWidget!;
    await expect(callWidget("tasks", "tasks_add")).rejects.toThrow(
      "callWidget(tasks, tasks_add): el host no inicializó el canal widget→widget en esta ventana.",
    );
  });

  it("scopes secrets, window operations and notifications to the plugin", async () => {
    const calls: unknown[][] = [];
    const record =
      (name: string) =>
      (...args: unknown[]) => {
        calls.push([name, ...args]);
        return Promise.resolve(null);
      };
    const base = {
      api: Object.fromEntries(
        ["secretGet", "secretSet", "secretDelete", "setWidgetFullscreen", "isWidgetFullscreen", "setWidgetHud", "isWidgetHud"].map((n) => [n, record(n)]),
      ),
      notify: {
        notify: record("notify"),
        notifyTest: record("notifyTest"),
        notificationsMuted: (source: string) => source === "acme",
        notificationsAllowed: (source: string) => source !== "acme",
        scheduledId: (source: string, id: string) => `${source}:${id}`,
        setScheduledNotifications: record("schedule"),
      },
    };
    const scoped = scopedSdk(base, "acme", "1.0.0");
    const api = scoped.api as Record<string, (...args: unknown[]) => Promise<unknown>>;
    const notify = scoped.notify as Record<string, (...args: unknown[]) => unknown>;
    await api.secretGet!("token");
    await api.secretSet!("acme.token", "x");
    await api.secretDelete!("token");
    await api.setWidgetFullscreen!({ id: "other", on: true });
    await api.isWidgetFullscreen!();
    await api.isWidgetHud!();
    await notify.notify!({ title: "t", source: "tasks" });
    await notify.notifyTest!("t", "b");
    await notify.setScheduledNotifications!("tasks", []);
    expect(notify.notificationsMuted!("tasks")).toBe(true);
    expect(notify.notificationsAllowed!()).toBe(false);
    expect(notify.scheduledId!("tasks", "a")).toBe("acme:a");
    expect(calls).toEqual([
      ["secretGet", "acme.token"],
      ["secretSet", "acme.token", "x"],
      ["secretDelete", "acme.token"],
      ["setWidgetFullscreen", { id: "acme", on: true }],
      ["isWidgetFullscreen", "acme"],
      ["isWidgetHud", "acme"],
      ["notify", { title: "t", source: "acme" }],
      ["notifyTest", "t", "b", "acme"],
      ["schedule", "acme", []],
    ]);
  });
});
