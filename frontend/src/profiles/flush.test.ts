import { describe, expect, it } from "vitest";
import type { EventHandler } from "../host/events";
import { FlushHandshake, FLUSH_WAIT_MS, PROFILE_FLUSH_ACK, PROFILE_WILL_CHANGE, type FlushDeps } from "./flush";

// One in-memory event bus that several windows' handshakes share; the timer
// fires only when the test says so.
class Bus {
  readonly emitted: string[] = [];
  private readonly handlers = new Map<string, Set<EventHandler<unknown>>>();
  timers: { run: () => void; delayMs: number }[] = [];

  deps(label: string, writes: () => Promise<void> = async () => {}): FlushDeps {
    return {
      listen: async <T>(event: string, handler: EventHandler<T>) => {
        const set = this.handlers.get(event) ?? new Set();
        set.add(handler as EventHandler<unknown>);
        this.handlers.set(event, set);
        return async () => {
          set.delete(handler as EventHandler<unknown>);
        };
      },
      emit: async (event, payload) => {
        this.emitted.push(event);
        for (const handler of [...(this.handlers.get(event) ?? [])]) handler({ event, id: 0, payload });
      },
      awaitPendingWrites: writes,
      label: () => label,
      setTimer: (run, delayMs) => this.timers.push({ run, delayMs }),
      clearTimer: () => {},
    };
  }

  listeners(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }
}

describe("flush handshake", () => {
  it("answers at once with no labels and announces nothing", async () => {
    const bus = new Bus();
    await expect(new FlushHandshake(bus.deps("main")).requestFlush([])).resolves.toEqual([]);
    expect(bus.emitted).toEqual([]);
  });

  it("collects the acknowledgements of answering windows, hooks first", async () => {
    const bus = new Bus();
    const order: string[] = [];
    const settings = new FlushHandshake(bus.deps("settings", async () => void order.push("settings writes")));
    settings.registerFlushHook(() => order.push("settings draft"));
    await settings.answerFlushRequests();
    const widget = new FlushHandshake(bus.deps("widget-tasks"));
    await widget.answerFlushRequests();

    const silent = await new FlushHandshake(bus.deps("main")).requestFlush(["settings", "widget-tasks"]);
    expect(silent).toEqual([]);
    expect(order).toEqual(["settings draft", "settings writes"]);
    expect(bus.listeners(PROFILE_FLUSH_ACK)).toBe(0);
  });

  it("acknowledges even when a hook fails, after running the others", async () => {
    const bus = new Bus();
    const ran: string[] = [];
    const window = new FlushHandshake(bus.deps("settings"));
    window.registerFlushHook(() => {
      throw new Error("draft lost its editor");
    });
    window.registerFlushHook(async () => void ran.push("second"));
    await window.answerFlushRequests();
    await expect(new FlushHandshake(bus.deps("main")).requestFlush(["settings"])).resolves.toEqual([]);
    expect(ran).toEqual(["second"]);
  });

  it("answers the windows that stayed silent when the wait runs out", async () => {
    const bus = new Bus();
    await new FlushHandshake(bus.deps("settings")).answerFlushRequests();
    const pending = new FlushHandshake(bus.deps("main")).requestFlush(["settings", "widget-gone"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bus.timers.map((timer) => timer.delayMs)).toEqual([FLUSH_WAIT_MS]);
    bus.timers[0]?.run();
    await expect(pending).resolves.toEqual(["widget-gone"]);
    expect(bus.emitted).toEqual([PROFILE_WILL_CHANGE, PROFILE_FLUSH_ACK]);
  });

  it("an unregistered hook no longer runs", async () => {
    const bus = new Bus();
    const ran: string[] = [];
    const window = new FlushHandshake(bus.deps("settings"));
    const unregister = window.registerFlushHook(() => ran.push("hook"));
    unregister();
    await window.flushLocal();
    expect(ran).toEqual([]);
  });
});
