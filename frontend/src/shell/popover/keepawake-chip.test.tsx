// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { KeepAwakeStatus } from "../../commands/keepawake";

const calls: unknown[][] = [];
let status: KeepAwakeStatus | null = null;
let failOn: string | null = null;
vi.mock("../../commands/keepawake", () => ({
  keepAwakeOn: (...args: unknown[]) => {
    calls.push(["on", ...args]);
    if (failOn === "on") return Promise.reject("keep_awake: no hay ningún proceso «x» corriendo");
    status = { remainingMs: null, screensIdleMin: null, suspended: false, whileProcess: null, opts: null, unavailable: false };
    return Promise.resolve();
  },
  keepAwakeOff: (...args: unknown[]) => {
    calls.push(["off", ...args]);
    status = null;
    return Promise.resolve();
  },
  keepAwakeStatus: () => Promise.resolve(status),
  keepAwakeBoot: () => Promise.resolve({ first: false, session: null }),
}));
const listeners = new Map<string, (event: { payload: unknown }) => void>();
vi.mock("../../host", () => ({
  listen: (name: string, handler: (event: { payload: unknown }) => void) => {
    listeners.set(name, handler);
    return Promise.resolve(() => Promise.resolve());
  },
}));
vi.mock("../../store", async (original) => ({
  ...(await original<typeof import("../../store")>()),
  createStore: () => ({ load: () => Promise.resolve({ screensIdleMin: 12.4, acOnly: true, restoreAfterRestart: true }) }),
}));
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string) => key }),
}));

const { KeepAwakeChip } = await import("./KeepAwakeChip");
const { holdUntilFirstFrame } = await import("../../lib/first-frame");
// The hold's client is a lazy chunk: loaded up front, so the chip reaches it at once.
await import("../keepawake");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

async function mount(): Promise<HTMLButtonElement> {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<KeepAwakeChip />));
  return container.querySelector("button")!;
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

describe("keep-awake switch of the status bar", () => {
  it("asks for the hold only once the window's first frame is painted", async () => {
    status = { remainingMs: null, screensIdleMin: null, suspended: false, whileProcess: null, opts: null, unavailable: false };
    let paint = () => {};
    holdUntilFirstFrame(new Promise<void>((resolve) => (paint = resolve)));
    const chip = await mount();
    await settle();
    expect(chip.dataset.keepawake).toBe("off");
    expect(listeners.has("keep-awake-changed")).toBe(false);
    await act(async () => paint());
    await settle();
    expect(chip.dataset.keepawake).toBe("on");
    status = null;
    await act(async () => listeners.get("keep-awake-changed")!({ payload: { owner: "keepawake" } }));
    await settle();
    expect(chip.dataset.keepawake).toBe("off");
  });

  it("turns the hold on with the stored preferences, follows the event, and turns it off", async () => {
    const chip = await mount();
    await settle();
    expect(chip.dataset.keepawake).toBe("off");
    await act(async () => chip.click());
    await settle();
    expect(calls.at(-1)).toEqual([
      "on",
      "keepawake",
      null,
      12,
      { acOnly: true, lockOnScreensOff: false, whileProcess: null, remember: true, trayIndicator: false },
    ]);
    expect(chip.dataset.keepawake).toBe("on");
    expect(chip.textContent).toBe("keepAwake.awake");

    status = { remainingMs: 5000, screensIdleMin: null, suspended: true, whileProcess: null, opts: null, unavailable: false };
    await act(async () => listeners.get("keep-awake-changed")!({ payload: { owner: "other" } }));
    await settle();
    expect(chip.dataset.keepawake).toBe("on");
    await act(async () => listeners.get("keep-awake-changed")!({ payload: { owner: "keepawake" } }));
    await settle();
    expect(chip.dataset.keepawake).toBe("paused");

    await act(async () => chip.click());
    await settle();
    expect(calls.at(-1)).toEqual(["off", "keepawake"]);
    expect(chip.dataset.keepawake).toBe("off");
  });

  it("says so when the system offers no way to stay awake", async () => {
    status = { remainingMs: null, screensIdleMin: null, suspended: false, whileProcess: null, opts: null, unavailable: true };
    const chip = await mount();
    await settle();
    expect(chip.dataset.keepawake).toBe("on");
    expect(chip.dataset.unavailable).toBe("true");
    expect(chip.textContent).toBe("keepAwake.unavailable");
    expect(chip.title).toBe("keepAwake.hintUnavailable");
    status = { remainingMs: null, screensIdleMin: null, suspended: false, whileProcess: null, opts: null, unavailable: false };
    await act(async () => listeners.get("keep-awake-changed")!({ payload: { owner: "keepawake" } }));
    await settle();
    expect(chip.dataset.unavailable).toBeUndefined();
    expect(chip.textContent).toBe("keepAwake.awake");
  });

  it("stays off when the back end refuses the hold", async () => {
    failOn = "on";
    const chip = await mount();
    await settle();
    await act(async () => chip.click());
    await settle();
    expect(chip.dataset.keepawake).toBe("off");
    expect(chip.disabled).toBe(false);
    failOn = null;
  });
});
