import { beforeEach, describe, expect, it, vi } from "vitest";
import type { TimerEntry, TimerList, TimerStart } from "../../commands/timers";

// The back end as the controller sees it: answers it releases by hand and the event handler.
const backend = vi.hoisted(() => ({
  changed: null as ((list: TimerList) => void) | null,
  state: { timers: [], rev: 0 } as TimerList,
  starts: [] as { args: TimerStart; resolve: (id: number) => void; reject: (error: unknown) => void }[],
  cancels: [] as (number | null)[],
  cancelFails: false,
}));

vi.mock("../../commands/timers", () => ({
  onTimerChanged: (handler: (list: TimerList) => void) => {
    backend.changed = handler;
    return Promise.resolve(() => Promise.resolve());
  },
  timerState: () => Promise.resolve(backend.state),
  startTimer: (args: TimerStart) => new Promise<number>((resolve, reject) => backend.starts.push({ args, resolve, reject })),
  cancelTimer: (id: number | null) => {
    backend.cancels.push(id);
    return backend.cancelFails ? Promise.reject("no se pudo") : Promise.resolve();
  },
}));

vi.mock("../../host", () => ({ isPermissionGranted: () => Promise.resolve(true), requestPermission: () => Promise.resolve("granted") }));

vi.mock("./store", () => ({ timerData: { mutate: () => Promise.resolve() } }));

const { TimerController } = await import("./service");

const entry = (id: number, status: TimerEntry["status"] = "running"): TimerEntry => ({
  id,
  status,
  label: "",
  endsAt: Date.now() + 60_000,
  durationMs: 60_000,
});
const ids = (controller: InstanceType<typeof TimerController>) => controller.list().map((row) => row.id);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  backend.changed = null;
  backend.state = { timers: [], rev: 0 };
  backend.starts = [];
  backend.cancels = [];
  backend.cancelFails = false;
});

describe("TimerController", () => {
  it("never applies a list older than the newest it applied", async () => {
    const controller = new TimerController();
    backend.state = { timers: [entry(1)], rev: 3 };
    await controller.ensure();
    backend.changed!({ timers: [entry(1), entry(2)], rev: 5 });
    backend.changed!({ timers: [], rev: 4 });
    expect(ids(controller)).toEqual([1, 2]);
    backend.changed!({ timers: [entry(2)], rev: 5 });
    // An equal rev applies only after a failed command.
    expect(ids(controller)).toEqual([1, 2]);
  });

  it("shows a provisional row and cancels the id of a start cancelled in flight", async () => {
    const controller = new TimerController();
    await controller.ensure();
    const started = controller.start(60_000, "  Tea ");
    await flush();
    expect(backend.starts[0]!.args).toEqual({ ms: 60_000, label: "Tea", notify: true, muteReason: null });
    expect(ids(controller)).toEqual([-1]);
    await controller.cancel(-1);
    expect(ids(controller)).toEqual([]);
    // A provisional id is never sent.
    expect(backend.cancels).toEqual([]);
    backend.state = { timers: [entry(7)], rev: 1 };
    backend.starts[0]!.resolve(7);
    expect(await started).toBe(7);
    expect(backend.cancels).toEqual([7]);
  });

  it("after a failed command takes the back end's list even at an equal rev", async () => {
    const controller = new TimerController();
    backend.state = { timers: [entry(1), entry(2)], rev: 2 };
    await controller.ensure();
    backend.cancelFails = true;
    await expect(controller.cancel(1)).rejects.toBe("no se pudo");
    expect(ids(controller)).toEqual([1, 2]);
  });

  it("drops finished rows when a start goes out and restores the list when it fails", async () => {
    const controller = new TimerController();
    backend.state = { timers: [entry(1, "done"), entry(2)], rev: 2 };
    await controller.ensure();
    const started = controller.start(1_000, "");
    await flush();
    expect(ids(controller)).toEqual([2, -1]);
    backend.starts[0]!.reject("too many timers (max 10)");
    await expect(started).rejects.toBe("too many timers (max 10)");
    expect(ids(controller)).toEqual([1, 2]);
  });
});

describe("TimerController's views", () => {
  it("hear every change of the rows, the last one removed included", async () => {
    const controller = new TimerController();
    backend.state = { timers: [entry(1)], rev: 1 };
    const heard: number[][] = [];
    controller.subscribe(() => heard.push(controller.snapshot().rows.map((row) => row.id)));
    await controller.ensure();
    await controller.cancel(1);
    expect(heard).toEqual([[1], []]);
  });
});
