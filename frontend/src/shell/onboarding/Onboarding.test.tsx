// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

const quitApp = vi.fn(() => Promise.resolve());
const openLink = vi.fn((_url: string): Promise<void> => Promise.resolve());
const writes: string[] = [];
function fakeStore(name: string, value: Record<string, unknown> = {}) {
  let current = value;
  return {
    use: () => current,
    get: () => current,
    ready: () => true,
    load: () => Promise.resolve(current),
    set: (patch: Record<string, unknown>) => {
      current = { ...current, ...patch };
      writes.push(name);
      return Promise.resolve();
    },
    mutate: (change: (v: Record<string, unknown>) => Record<string, unknown>) => {
      current = change(current);
      writes.push(name);
      return Promise.resolve();
    },
  };
}
const stores = new Map<string, ReturnType<typeof fakeStore>>();
const storeOf = (name: string) => {
  if (!stores.has(name)) stores.set(name, fakeStore(name));
  return stores.get(name)!;
};

vi.mock("../../commands/shell", () => ({ quitApp: () => quitApp(), openLink: (url: string) => openLink(url) }));
vi.mock("../../commands/windows", () => ({ surfaceFrostAvailable: () => Promise.resolve(true) }));
vi.mock("../../host", () => ({ currentWindow: () => ({ setTheme: () => Promise.resolve() }) }));
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key, locale: "en" }) }));
vi.mock("../../records", async (original) => ({
  ...(await original<typeof import("../../records")>()),
  appConfigStore: () => storeOf("app.config"),
  deviceStore: () => storeOf("device"),
}));
vi.mock("../../store", () => ({ createStore: (name: string) => storeOf(name) }));
vi.mock("../../widgets", () => ({ registry: { getAvailable: () => [] } }));
vi.mock("../stores", () => ({ layoutStore: () => storeOf("layout") }));
vi.mock("../autostart", () => ({
  applyAutostartHere: () => Promise.resolve(),
  autostartApplies: () => Promise.resolve(true),
  primeAutostartOnce: () => Promise.resolve(),
}));

const { Onboarding } = await import("./Onboarding");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
async function mount(trigger: "first-run" | "terms-update" | "reopen", onComplete = vi.fn()) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<Onboarding trigger={trigger} onComplete={onComplete} />));
  const buttons = () => [...container.querySelectorAll<HTMLButtonElement>(".onboarding-foot button")];
  return { container, onComplete, back: () => buttons()[0]!, primary: () => buttons()[1]! };
}

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
  writes.length = 0;
  stores.clear();
  quitApp.mockClear();
});

describe("onboarding", () => {
  it("a first run waits for the terms box, and Quit quits without writing anything", async () => {
    const { container, back, primary } = await mount("first-run");
    expect(primary().disabled).toBe(true);
    expect(back().textContent).toBe("onboarding.quit");
    expect(container.querySelector(".onboarding-options")).not.toBeNull();
    await act(async () => back().click());
    expect(quitApp).toHaveBeenCalledTimes(1);
    expect(writes).toEqual([]);
  });

  it("a terms update shows one step and finishing it records only the acceptance", async () => {
    const { container, primary, onComplete } = await mount("terms-update");
    expect(primary().textContent).toBe("onboarding.nav.acceptAndContinue");
    expect(container.querySelector(".onboarding-step")!.textContent).toBe("");
    await act(async () => container.querySelector<HTMLInputElement>(".onboarding-check input")!.click());
    await act(async () => primary().click());
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(writes).toEqual(["legal"]);
    expect(storeOf("legal").get()).toMatchObject({ acceptedVersion: "1.5", acceptedLocale: "en" });
  });

  it("a reopen starts at the persona, cancels from its first step and on Escape", async () => {
    const first = await mount("reopen");
    expect(first.container.querySelector("[data-step]")!.getAttribute("data-step")).toBe("persona");
    expect(first.back().textContent).toBe("onboarding.nav.cancel");
    await act(async () => first.back().click());
    expect(first.onComplete).toHaveBeenCalledTimes(1);
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(first.onComplete).toHaveBeenCalledTimes(2);
    expect(writes).toEqual([]);
  });

  it("shows why the privacy policy did not open", async () => {
    openLink.mockRejectedValueOnce("gio: https://trovane.app/privacy: Operation not supported");
    const flow = await mount("reopen");
    const step = () => flow.container.querySelector("[data-step]")!.getAttribute("data-step");
    for (let turn = 0; turn < 10 && step() !== "wrapup"; turn += 1) await act(async () => flow.primary().click());
    expect(step()).toBe("wrapup");
    const privacy = [...flow.container.querySelectorAll<HTMLButtonElement>("button")].find((button) => button.textContent === "onboarding.analytics.privacy")!;
    await act(async () => privacy.click());
    expect(openLink).toHaveBeenCalledWith("https://trovane.app/privacy");
    expect(flow.container.querySelector('.onboarding-foot [role="alert"]')?.textContent).toBe("app.openFailed");
  });
});
