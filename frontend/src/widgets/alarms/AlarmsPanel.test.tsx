// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

// The presentation mode as the back end answers it, and its change event.
const presentation = vi.hoisted(() => ({ on: false, changed: null as ((event: { payload: unknown }) => void) | null }));

const fixed = vi.hoisted(() => {
  const still = <T,>(value: T) => ({ use: () => value, get: () => value, set: async () => undefined, mutate: async () => undefined });
  return {
    config: still({ version: 1, autoDismiss: false }),
    alarms: still({ version: 1, alarms: [], history: [] }),
    history: still({ records: [] }),
    ringing: [] as unknown[],
    health: { ok: true },
  };
});

vi.mock("./service", () => ({
  OWNER: "alarms",
  acknowledgeMissed: async () => undefined,
  alarmRecords: () => [],
  alarmsConfigStore: () => fixed.config,
  alarmsStore: () => fixed.alarms,
  clearHistory: async () => undefined,
  dismissRinging: async () => undefined,
  missedRecords: () => [],
  notificationsAllowed: () => false,
  playSound: async () => undefined,
  previewAlert: async () => undefined,
  ringing: { subscribe: () => () => undefined, get: () => fixed.ringing },
}));
vi.mock("../schedule", () => ({
  onScheduleHealth: () => () => undefined,
  scheduleHealth: () => fixed.health,
  retrySchedule: async () => undefined,
  refusedEntries: () => [],
}));
vi.mock("../../records", () => ({ notificationHistoryStore: () => fixed.history }));
vi.mock("../../host/notifications", () => ({ isPermissionGranted: async () => true, requestPermission: async () => "granted" }));
vi.mock("../../host", () => ({
  listen: async (event: string, handler: (event: { payload: unknown }) => void) => {
    if (event === "presentation-changed") presentation.changed = handler;
    return () => undefined;
  },
}));
vi.mock("../../commands/presentation", () => ({ presentationState: async () => ({ on: presentation.on }) }));
vi.mock("../../i18n", () => ({ useI18n: () => ({ locale: "en", t: (key: string) => key, tn: (key: string) => key }) }));

const { default: AlarmsPanel } = await import("./AlarmsPanel");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
  presentation.changed = null;
});

async function openForm(level: string) {
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<AlarmsPanel />));
  const add = [...document.querySelectorAll("button")].find((button) => button.textContent === "alarms.add")!;
  await act(async () => add.click());
  const select = [...document.querySelectorAll("select")].find((entry) => entry.querySelector('option[value="blocking"]'))!;
  await act(async () => {
    select.value = level;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

const warning = () => [...document.querySelectorAll(".alarms-warning")].some((node) => node.textContent === "alarms.form.presentationWarn");

describe("the alarm form in presentation mode", () => {
  it.each([
    [true, "blocking", true],
    [true, "loud", false],
    [false, "blocking", false],
  ])("presentation %s, level %s: warns %s", async (on, level, warns) => {
    presentation.on = on;
    await openForm(level);
    expect(warning()).toBe(warns);
  });

  it("follows the mode as it changes", async () => {
    presentation.on = false;
    await openForm("blocking");
    expect(warning()).toBe(false);
    await act(async () => presentation.changed!({ payload: { on: true } }));
    expect(warning()).toBe(true);
    await act(async () => presentation.changed!({ payload: { on: false } }));
    expect(warning()).toBe(false);
  });
});
