// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock, type Clock } from "../../lib/clock";

const { posted, config } = vi.hoisted(() => ({ posted: [] as [string, string][], config: { value: {} as Record<string, unknown> } }));

vi.mock("../../commands/notifications", () => ({ postNotification: (title: string, body: string) => (posted.push([title, body]), Promise.resolve()) }));
vi.mock("../../commands/widgets", () => ({ updateFloat: () => Promise.resolve() }));
vi.mock("../../records", async () => {
  const actual = await vi.importActual<typeof import("../../records/app-config")>("../../records/app-config");
  return { ...actual, appConfigStore: () => ({ get: () => config.value }) };
});
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key }) }));
vi.mock("../../log", () => ({ errorText: String, moduleLogger: () => ({ info() {}, warn() {}, error() {} }) }));

const { default: CountdownFloat } = await import("./CountdownFloat");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const T0 = Date.UTC(2026, 0, 31, 9, 0, 0);

// A clock the test moves on by whole ticks.
class TickClock implements Clock {
  at = T0;
  private ticks = new Set<() => void>();
  now = () => this.at;
  setTimeout = () => 0;
  clearTimeout = () => undefined;
  setInterval = (run: () => void) => (this.ticks.add(run), run);
  clearInterval = (handle: unknown) => void this.ticks.delete(handle as () => void);
  tick = (ms: number) => act(() => ((this.at += ms), this.ticks.forEach((run) => run())));
}

describe("a countdown float's end notice", () => {
  let root: Root;
  let time: TickClock;
  const show = (payload: object) => act(() => root.render(<CountdownFloat label="float-countdown:1" id="1" corner="tr" payload={payload} />));

  beforeEach(() => {
    posted.length = 0;
    config.value = {};
    time = new TickClock();
    setClock(time);
    document.body.innerHTML = "<div id=root></div>";
    root = createRoot(document.getElementById("root")!);
  });
  afterEach(() => {
    act(() => root.unmount());
    setClock(systemClock);
  });

  it("notifies once when the window sees the countdown end", () => {
    show({ target: T0 + 2000, createdAt: T0, label: "Tea", notify: true });
    time.tick(1000);
    expect(posted).toEqual([]);
    time.tick(1000);
    expect(posted).toEqual([["Tea", "countdown.done"]]);
    time.tick(1000);
    time.tick(1000);
    expect(posted).toHaveLength(1);
  });

  it("titles the notice with the float's name when it has no label", () => {
    show({ target: T0 + 1000, notify: true });
    time.tick(1000);
    expect(posted).toEqual([["countdown.float.name", "countdown.done"]]);
  });

  it.each([
    ["without notify", { target: T0 + 1000 }, {}],
    ["ended before the window opened", { target: T0 - 1, notify: true }, {}],
    ["with notifications off", { target: T0 + 1000, notify: true }, { notifications: false }],
    ["with the countdown muted", { target: T0 + 1000, notify: true }, { notificationsMutedModules: ["countdown"] }],
  ])("stays quiet %s", (_case, payload, settings) => {
    config.value = settings;
    show(payload);
    time.tick(1000);
    time.tick(1000);
    expect(posted).toEqual([]);
  });
});
