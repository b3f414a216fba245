// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AlertItem } from "../../commands/alerts";
import { alertItem } from "./alerts.test-support";

const invoke = vi.fn((..._args: unknown[]): Promise<unknown> => Promise.resolve(null));
const listeners = new Map<string, (event: { payload: unknown }) => void>();
vi.mock("../../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));
vi.mock("../../host/events", () => ({
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return Promise.resolve(() => Promise.resolve());
  },
}));
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key) }),
}));

const { AlertBannerView } = await import("./AlertBannerView");
const { AlertCardView } = await import("./AlertCardView");
const { AlertOmegaView } = await import("./AlertOmegaView");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const alert = (id: string, flags: Partial<AlertItem> = {}): AlertItem => alertItem(id, { body: `cuerpo ${id}`, ...flags });

let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLElement;

async function mount(view: React.ReactElement, list: AlertItem[]) {
  invoke.mockImplementation((...args: unknown[]) => Promise.resolve(args[0] === "alert_list" ? list : null));
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(view));
}

function calls(command: string) {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
}

function button(text: string): HTMLButtonElement {
  const found = [...container.querySelectorAll("button")].find((item) => item.textContent?.startsWith(text));
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function press(key: string) {
  await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key })));
}

beforeEach(() => {
  invoke.mockReset();
  listeners.clear();
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("banner view", () => {
  it("draws the three newest and dismisses every shown alert from the more button", async () => {
    await mount(
      <AlertBannerView label="alert" monitor={null} />,
      ["a", "b", "c", "d", "e"].map((id) => alert(id)),
    );
    const rows = [...container.querySelectorAll("[data-alert-id]")].map((row) => row.getAttribute("data-alert-id"));
    expect(rows).toEqual(["e", "d", "c"]);
    await act(async () => button('alert.more {"n":2}').click());
    expect(calls("alert_dismiss")).toEqual(["e", "d", "c", "b", "a"].map((id) => ({ id, reason: "todas" })));
  });

  it("a clone shows only sticky alerts and follows alert-changed", async () => {
    await mount(<AlertBannerView label="alert-1" monitor={1} />, [alert("soft")]);
    expect(container.querySelectorAll("[data-alert-id]")).toHaveLength(0);
    await act(async () => listeners.get("alert-changed")!({ payload: [alert("soft"), alert("insist", { sticky: true })] }));
    expect(container.querySelector("[data-alert-id]")?.getAttribute("data-alert-id")).toBe("insist");
  });

  it("reports an open menu's option count and 0 when it closes", async () => {
    const menus = [{ action: "snooze", options: ["snooze-15m", "snooze-1h", "snooze-3h", "snooze-tomorrow"] }];
    await mount(<AlertBannerView label="alert" monitor={null} />, [alert("a", { sticky: true, actions: ["snooze", "done"], menus })]);
    const toggle = container.querySelector<HTMLButtonElement>(".alert-menu-toggle")!;
    await act(async () => toggle.click());
    expect(container.querySelectorAll('[role="menuitem"]')).toHaveLength(4);
    await act(async () => toggle.click());
    expect(calls("alert_menu")).toEqual([{ items: 4 }, { items: 0 }]);
    await act(async () => button("done").click());
    expect(calls("alert_action")).toEqual([{ id: "a", action: "done" }]);
  });
});

describe("card view", () => {
  it("swallows Enter in its grace and dismisses after it", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(100_000);
    await mount(<AlertCardView label="alarm-block" />, [alert("card", { sticky: true, blocking: true })]);
    await press("Enter");
    expect(calls("alert_dismiss")).toEqual([]);
    vi.setSystemTime(102_000);
    await press("Enter");
    expect(calls("alert_dismiss")).toEqual([{ id: "card", reason: "enter" }]);
  });

  it("keeps the card alert when a newer omega arrives", async () => {
    await mount(<AlertCardView label="alarm-block" />, [
      alert("card", { sticky: true, blocking: true }),
      alert("omega", { sticky: true, blocking: true, omega: true }),
    ]);
    expect(container.querySelector("[data-alert-id]")?.getAttribute("data-alert-id")).toBe("card");
  });
});

describe("omega view", () => {
  it("locks its way out for the hold and then dismisses", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(50_000);
    await mount(<AlertOmegaView label="alarm-omega" />, [alert("o", { sticky: true, blocking: true, omega: true, omega_hold_s: 10, at_ms: 50_000 })]);
    expect(button("alert.ok").disabled).toBe(true);
    expect(button("alert.ok").textContent).toBe("alert.ok · 10");
    await press("Enter");
    await act(async () => {
      vi.setSystemTime(51_000);
      vi.advanceTimersByTime(250);
    });
    expect(button("alert.ok").textContent).toBe("alert.ok · 9");
    await act(async () => {
      vi.setSystemTime(60_000);
      vi.advanceTimersByTime(250);
    });
    expect(button("alert.ok").disabled).toBe(false);
    await press("Enter");
    expect(calls("alert_dismiss")).toEqual([{ id: "o", reason: "enter" }]);
  });
});
