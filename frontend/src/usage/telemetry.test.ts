import { describe, expect, it, vi } from "vitest";
import { DAY_MS, USAGE_DEFAULTS, type UsageRecord } from "./model";
import {
  buildPing,
  isRejection,
  OUTBOX_MAX,
  osMajor,
  queuePing,
  runTelemetry,
  scheduleTelemetry,
  type Ping,
  type QueuedPing,
  type TelemetryDeps,
  type TelemetryDevice,
} from "./telemetry";

const NOW = Date.parse("2026-03-07T10:00:00.000Z");

// A window's view of the stores and the host, with a receiver that answers
// what `answer` says.
function world(device: TelemetryDevice, options: { outbox?: QueuedPing[]; usage?: UsageRecord | null } = {}) {
  const state = {
    now: NOW,
    device: { ...device },
    outbox: options.outbox ?? [],
    sent: [] as Ping[],
    lines: [] as string[],
    answer: (_payload: Ping): Promise<void> => Promise.resolve(),
  };
  let ids = 0;
  const deps: TelemetryDeps = {
    now: () => state.now,
    randomId: () => `uuid-${++ids}`,
    loadDevice: async () => ({ ...state.device }),
    updateDevice: async (change) => {
      state.device = change(state.device);
    },
    loadOutbox: async () => state.outbox,
    saveOutbox: async (pings) => {
      state.outbox = pings;
    },
    appVersion: async () => "0.309.0",
    platform: async () => "linux",
    osVersion: async () => "6.1.0-18-amd64",
    locale: async () => "es",
    widgetsEnabled: async () => ["timer", "notes"],
    pluginsInstalled: async () => [{ id: "zeta", version: "1.2.0" }, { id: "alpha" }],
    usage: async () => options.usage ?? null,
    send: async (payload) => {
      await state.answer(payload);
      state.sent.push(payload);
    },
    info: (line) => state.lines.push(`info ${line}`),
    warn: (line) => state.lines.push(`warn ${line}`),
  };
  return { state, deps };
}

const consent: TelemetryDevice = { telemetryEnabled: true };

describe("osMajor", () => {
  it.each([
    { version: "10.0.26100", major: "10" },
    { version: "6.1.0-18-amd64", major: "6" },
    { version: "14", major: "14" },
    { version: "v10.0", major: "" },
    { version: "10a.1", major: "" },
    { version: "", major: "" },
  ])("$version gives '$major'", ({ version, major }) => expect(osMajor(version)).toBe(major));
});

describe("isRejection", () => {
  it.each([
    { error: "rejected: bad payload", rejected: true },
    { error: "HTTP 400 Rejected: bad payload", rejected: true },
    { error: "permanent(rejected: x)", rejected: true },
    { error: "retryable: telemetry URL not configured", rejected: false },
    { error: "unrejected: x", rejected: false },
    { error: "rejected", rejected: false },
  ])("$error", ({ error, rejected }) => expect(isRejection(error)).toBe(rejected));
});

describe("buildPing", () => {
  const facts = {
    deviceId: "d",
    date: "2026-03-07",
    appVersion: "0.309.0",
    platform: "linux",
    osVersion: "6.1.0",
    locale: "es",
    firstSeen: "2026-03-01",
    widgetsEnabled: ["timer", "notes"],
    pluginsInstalled: [{ id: "zeta", version: "1.2.0" }, { id: "alpha" }],
    usage: null,
    nowMs: NOW,
  };

  it("has its fields in order, lists sorted, and no usage while the statistics are off", () => {
    const ping = buildPing(facts);
    expect(Object.keys(ping)).toEqual([
      "v",
      "deviceId",
      "date",
      "appVersion",
      "platform",
      "osMajor",
      "locale",
      "firstSeen",
      "widgetsEnabled",
      "pluginsInstalled",
    ]);
    expect(ping.widgetsEnabled).toEqual(["notes", "timer"]);
    expect(ping.pluginsInstalled).toEqual([
      { id: "alpha", version: "0.0.0" },
      { id: "zeta", version: "1.2.0" },
    ]);
    expect(ping.platform).toBe("linux");
  });

  it("counts usage over the day six days back through today", () => {
    const usage: UsageRecord = {
      ...USAGE_DEFAULTS,
      enabled: true,
      dailyOpens: { "2026-02-28": 9, "2026-03-01": 2, "2026-03-07": 1 },
      dailyLog: { "2026-02-28": { notes: 9 }, "2026-03-01": { notes: 1 } },
    };
    expect(buildPing({ ...facts, usage }).usage).toEqual({ appOpens7d: 3, widgetOpens7d: { notes: 1 } });
  });
});

describe("queuePing", () => {
  const queued = (date: string, deviceId = "d"): QueuedPing => ({ date, payload: { deviceId } as Ping });

  it("replaces a ping of the same date and keeps the dates in order", () => {
    const pings = queuePing([queued("2026-03-05"), queued("2026-03-07", "old")], queued("2026-03-07", "new"));
    expect(pings.map((ping) => [ping.date, ping.payload.deviceId])).toEqual([
      ["2026-03-05", "d"],
      ["2026-03-07", "new"],
    ]);
    expect(queuePing([queued("2026-03-07")], queued("2026-03-06")).map((ping) => ping.date)).toEqual(["2026-03-06", "2026-03-07"]);
  });

  it(`keeps the newest ${OUTBOX_MAX}`, () => {
    const full = Array.from({ length: OUTBOX_MAX }, (_, day) => queued(new Date(NOW - (OUTBOX_MAX - day) * DAY_MS).toISOString().slice(0, 10)));
    const pings = queuePing(full, queued("2026-03-07"));
    expect(pings).toHaveLength(OUTBOX_MAX);
    expect(pings[0]!.date).toBe(full[1]!.date);
    expect(pings.at(-1)!.date).toBe("2026-03-07");
  });
});

describe("runTelemetry", () => {
  it("without consent empties an old outbox and sends nothing", async () => {
    const { state, deps } = world({ telemetryEnabled: false }, { outbox: [{ date: "2026-03-01", payload: {} as Ping }] });
    await runTelemetry(deps);
    expect(state.outbox).toEqual([]);
    expect(state.sent).toEqual([]);
    expect(state.device.telemetryDeviceId).toBeUndefined();
  });

  it("the first run makes the device id and first-seen day, queues and sends today's ping", async () => {
    const { state, deps } = world(consent);
    await runTelemetry(deps);
    expect(state.device).toEqual({
      telemetryEnabled: true,
      telemetryDeviceId: "uuid-1",
      telemetryFirstSeen: "2026-03-07",
      telemetryLastPingDay: "2026-03-07",
    });
    expect(state.sent).toHaveLength(1);
    expect(state.sent[0]).toMatchObject({ v: 1, deviceId: "uuid-1", date: "2026-03-07", osMajor: "6", firstSeen: "2026-03-07" });
    expect(state.outbox).toEqual([]);
    expect(state.lines).toEqual(["info telemetry flushed 1 ping(s)"]);
  });

  it("keeps an id another window stored meanwhile", async () => {
    const { state, deps } = world(consent);
    const load = deps.loadDevice;
    deps.loadDevice = async () => {
      const seen = await load();
      state.device = { ...state.device, telemetryDeviceId: "theirs", telemetryFirstSeen: "2026-03-02" };
      return seen;
    };
    await runTelemetry(deps);
    expect(state.device).toMatchObject({ telemetryDeviceId: "theirs", telemetryFirstSeen: "2026-03-02" });
    expect(state.sent[0]).toMatchObject({ deviceId: "theirs", firstSeen: "2026-03-02" });
  });

  it("two runs on a day queue one ping; a failed send keeps it and the next run sends it unchanged", async () => {
    const { state, deps } = world(consent);
    state.answer = () => Promise.reject("retryable: telemetry URL not configured");
    await runTelemetry(deps);
    const queued = state.outbox;
    expect(queued).toHaveLength(1);
    expect(state.lines).toEqual([]);

    state.answer = () => Promise.resolve();
    const build = vi.spyOn(deps, "appVersion");
    await runTelemetry(deps);
    expect(build).not.toHaveBeenCalled();
    expect(state.sent).toEqual([queued[0]!.payload]);
    expect(state.outbox).toEqual([]);
  });

  it("three days offline queue three pings, sent oldest first when the network returns", async () => {
    const { state, deps } = world(consent);
    state.answer = () => Promise.reject("retryable: HTTP 503");
    for (const day of [0, 1, 2]) {
      state.now = NOW + day * DAY_MS;
      await runTelemetry(deps);
    }
    expect(state.outbox.map((ping) => ping.date)).toEqual(["2026-03-07", "2026-03-08", "2026-03-09"]);

    state.answer = () => Promise.resolve();
    await runTelemetry(deps);
    expect(state.sent.map((ping) => ping.date)).toEqual(["2026-03-07", "2026-03-08", "2026-03-09"]);
    expect(state.lines).toEqual(["info telemetry flushed 3 ping(s)"]);
  });

  it("a refused ping is dropped for good and the flush goes on", async () => {
    const old: QueuedPing = { date: "2026-03-05", payload: { date: "2026-03-05" } as Ping };
    const { state, deps } = world({ ...consent, telemetryDeviceId: "d", telemetryFirstSeen: "2026-03-01" }, { outbox: [old] });
    state.answer = (payload) => (payload.date === "2026-03-05" ? Promise.reject("rejected: schema") : Promise.resolve());
    await runTelemetry(deps);
    expect(state.sent.map((ping) => ping.date)).toEqual(["2026-03-07"]);
    expect(state.outbox).toEqual([]);
    expect(state.lines).toEqual(["info telemetry flushed 1 ping(s), dropped 1 rejected"]);
  });

  it("a failing step is logged as a skipped ping, never thrown", async () => {
    const { state, deps } = world(consent);
    deps.osVersion = () => Promise.reject(new Error("no os service"));
    await expect(runTelemetry(deps)).resolves.toBeUndefined();
    expect(state.lines).toEqual(["warn telemetry ping skipped: no os service"]);
    expect(state.device.telemetryLastPingDay).toBeUndefined();
  });

  it("an unreadable plugin list is sent as empty", async () => {
    const { state, deps } = world(consent);
    deps.pluginsInstalled = () => Promise.reject("no plugin host");
    await runTelemetry(deps);
    expect(state.sent[0]!.pluginsInstalled).toEqual([]);
  });
});

describe("scheduleTelemetry", () => {
  it("runs 3 s after start, then every hour, until stopped", () => {
    vi.useFakeTimers();
    const run = vi.fn(() => Promise.resolve());
    const stop = scheduleTelemetry(run, {
      setTimeout: (work, ms) => setTimeout(work, ms),
      setInterval: (work, ms) => setInterval(work, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    });
    vi.advanceTimersByTime(2_999);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3_600_000 * 2);
    expect(run).toHaveBeenCalledTimes(3);
    stop();
    vi.advanceTimersByTime(3_600_000 * 2);
    expect(run).toHaveBeenCalledTimes(3);
    vi.useRealTimers();
  });
});
