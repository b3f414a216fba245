import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, type QuotaSettings } from "./model";

const { state } = vi.hoisted(() => ({
  state: {
    settings: null as unknown as QuotaSettings,
    writes: 0,
    cache: null as { v: unknown; at: number } | null,
    scans: 0,
    platform: "desktop",
    clock: 0,
  },
}));

vi.mock("./store", () => ({
  quotaData: {
    get: () => state.settings,
    load: () => Promise.resolve(state.settings),
    setSaved: (patch: object) => ((state.settings = { ...state.settings, ...patch }), (state.writes += 1), Promise.resolve()),
  },
  claudeCache: {
    read: () => Promise.resolve(state.cache),
    put: (_key: string, v: unknown) => ((state.cache = { v, at: state.clock }), Promise.resolve()),
  },
}));
vi.mock("./usage", () => ({
  SCAN_KEY: "scan",
  fetchClaudeUsage: async () => {
    state.scans += 1;
    const { emptyScan } = await import("./model");
    return { ...emptyScan(state.clock), available: true };
  },
}));
vi.mock("../../lib/clock", () => ({ now: () => state.clock }));
vi.mock("../../lib/platform", () => ({
  get CURRENT_PLATFORM() {
    return state.platform;
  },
}));

const { agentActions } = await import("./actions");
const call = (name: string, input: Record<string, unknown> = {}) => agentActions.find((action) => action.name === name)!.handler(input);

// Half of a weekly cycle ending 2026-02-09 10:00 local time.
const RESET = new Date(2026, 1, 9, 10).getTime();

beforeEach(() => {
  state.settings = { ...DEFAULT_SETTINGS, resetTime: "2026-02-09T10:00", usage: 10 };
  state.writes = 0;
  state.cache = null;
  state.scans = 0;
  state.platform = "desktop";
  state.clock = RESET - 84 * 3_600_000;
});

describe("llmquota agent actions", () => {
  it("are the three of the widget, in order", () => {
    expect(agentActions.map((action) => action.name)).toEqual(["llmquota_status", "llmquota_set_usage", "llmquota_claude_usage"]);
  });

  it("records a given figure and answers the new report with the previous one", async () => {
    expect(await call("llmquota_set_usage", { percent: "47" })).toMatchObject({ usagePercent: 47, previousUsagePercent: 10, pace: "saving" });
    expect(await call("llmquota_set_usage", { percent: 120 })).toMatchObject({ status: "danger", pace: "exceeded", previousUsagePercent: 47 });
    expect(await call("llmquota_status")).toMatchObject({ usagePercent: 120, ok: true });
    expect(state.writes).toBe(2);
  });

  it.each([
    [{ percent: "abc" }, `'percent' must be a number, got "abc".`],
    [{ percent: "" }, `'percent' must be a number, got "".`],
    [{ percent: -1 }, "'percent' cannot be negative."],
  ])("refuses %j and stores nothing", async (input, message) => {
    await expect(call("llmquota_set_usage", input)).rejects.toThrow(message);
    expect(state.writes).toBe(0);
  });

  it("notes a tracker without a reset time", async () => {
    state.settings = { ...state.settings, resetTime: "" };
    const report = (await call("llmquota_set_usage", { percent: 5 })) as Record<string, unknown>;
    expect(report).toMatchObject({ ok: false, previousUsagePercent: 10 });
    expect(String(report.note)).toMatch(/^Saved, but the tracker has no reset time set yet/);
  });

  it("answers the cached scan for a minute, then scans again", async () => {
    expect(await call("llmquota_claude_usage")).toMatchObject({ available: true });
    state.clock += 59_999;
    await call("llmquota_claude_usage");
    expect(state.scans).toBe(1);
    state.clock += 1;
    await call("llmquota_claude_usage");
    expect(state.scans).toBe(2);
  });

  it("does not scan off the desktop", async () => {
    state.platform = "mobile";
    expect(await call("llmquota_claude_usage")).toMatchObject({ available: false, block: null, last7d: { totalTokens: 0 } });
    expect(state.scans).toBe(0);
  });
});
