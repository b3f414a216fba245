import { describe, expect, it } from "vitest";
import type { UsagePeriod, UsageScan } from "../../commands/assistant";
import {
  addCycle,
  computeQuotaStatus,
  countedTimeBetween,
  DAY_MS,
  emptyScan,
  formatCost,
  formatDayMonthTime,
  formatTokens,
  HOUR_MS,
  isValidResetDate,
  modelPrice,
  normaliseModel,
  parseResetTime,
  periodCost,
  quotaReport,
  readPercent,
  toUsageView,
  DEFAULT_SETTINGS,
} from "./model";

// Local dates built by the Date constructor, in a week without a DST change,
// so the cases hold in any zone.
const local = (y: number, m: number, d: number, h = 0, min = 0): number => new Date(y, m - 1, d, h, min).getTime();

describe("quota status", () => {
  // Weekly cycle ending Monday 2026-02-09 10:00; half of it has passed at Thursday 22:00.
  const reset = local(2026, 2, 9, 10);
  const half = reset - 84 * HOUR_MS;
  it.each([
    [50, "good", "saving"],
    [55, "warning", "ahead"],
    [61, "danger", "high"],
    [101, "danger", "exceeded"],
  ])("usage %d at half the cycle is %s/%s", (usage, status, key) => {
    const result = computeQuotaStatus(168, reset, half, usage, {});
    expect(result.ok).toBe(true);
    expect(result.elapsedPercent).toBeCloseTo(50, 9);
    expect([result.status, result.statusKey]).toEqual([status, key]);
  });

  it.each([
    ["reset passed", reset, reset, "reset_past"],
    ["no reset", Number.NaN, half, "reset_past"],
    ["more than one cycle away", reset, reset - 169 * HOUR_MS, "cycle_not_started"],
  ])("%s is not ok", (_name, resetMs, now, error) => {
    const result = computeQuotaStatus(168, resetMs, now, 20, {});
    expect(result).toMatchObject({ ok: false, error, elapsedPercent: 0, remainingQuota: 80, status: "good", statusKey: "saving" });
    expect(result.projection).toBeUndefined();
  });

  it("skips the coming weekend only in the time left", () => {
    // Thursday 22:00 to Monday 10:00: Saturday and Sunday are 48 of the 84 hours left.
    expect(countedTimeBetween(half, reset, { countSat: false, countSun: false })).toBe(36 * HOUR_MS);
    expect(countedTimeBetween(half, reset, { countSat: false })).toBe(60 * HOUR_MS);
    expect(countedTimeBetween(half, reset, {})).toBe(84 * HOUR_MS);
    expect(countedTimeBetween(reset, half, {})).toBe(0);
    const workdays = computeQuotaStatus(168, reset, half, 50, { countSat: false, countSun: false });
    expect(workdays.elapsedPercent).toBeCloseTo((84 / 120) * 100, 9);
    expect(workdays.remainingUnits).toBeCloseTo(1.5, 9);
    expect(workdays.statusKey).toBe("saving");
    // On Saturday morning with only the weekend and Monday morning left.
    const saturday = local(2026, 2, 7, 9);
    expect(countedTimeBetween(saturday, reset, { countSat: false, countSun: false })).toBe(10 * HOUR_MS);
  });

  it("projects only after a tenth of a unit with some usage", () => {
    const daily = local(2026, 3, 9, 10);
    expect(computeQuotaStatus(24, daily, daily - 24 * HOUR_MS + 2 * HOUR_MS, 10, {}).projection).toBeUndefined();
    expect(computeQuotaStatus(24, daily, daily - 12 * HOUR_MS, 0, {}).projection).toBeUndefined();
    const safe = computeQuotaStatus(24, daily, daily - 12 * HOUR_MS, 20, {});
    expect(safe.isDaily).toBe(true);
    expect(safe.projection).toMatchObject({ currentRate: 40, projectedTotal: 40, safe: true, hasMargin: true });
    expect(safe.projection!.excessRatio).toBeCloseTo(300, 9);
    const hourly = computeQuotaStatus(5, daily, daily - 4 * HOUR_MS, 90, {});
    expect(hourly.isDaily).toBe(false);
    expect(hourly.projection).toMatchObject({ currentRate: 90, safe: false, excessRatio: 0, hasMargin: false });
    expect(hourly.availablePerUnit).toBeCloseTo(2.5, 9);
  });

  it("reports the tracker for the assistant", () => {
    const settings = { ...DEFAULT_SETTINGS, resetTime: "2026-02-09T10:00", usage: 120 };
    expect(quotaReport(settings, half)).toMatchObject({
      cycleHours: 168,
      resetAt: reset,
      usagePercent: 120,
      countsWeekends: { saturday: true, sunday: true },
      ok: true,
      unit: "days",
      status: "danger",
      pace: "exceeded",
    });
    expect(Object.keys(quotaReport(settings, half))).toEqual([
      "cycleHours",
      "resetAt",
      "usagePercent",
      "countsWeekends",
      "ok",
      "elapsedPercent",
      "remainingQuotaPercent",
      "unit",
      "elapsedUnits",
      "remainingUnits",
      "availablePerUnitPercent",
      "status",
      "pace",
    ]);
    expect(quotaReport({ ...settings, resetTime: "" }, half)).toMatchObject({ resetAt: null, ok: false });
    expect(String(quotaReport({ ...settings, resetTime: "" }, half).problem)).toMatch(/^The tracker's reset time is in the past/);
  });

  it.each([
    [47, 47],
    ["47", 47],
    [" 12.5 ", 12.5],
    [120, 120],
  ])("percent %j is stored as %d", (value, stored) => {
    expect(readPercent(value)).toBe(stored);
  });
  it.each([
    ["abc", `'percent' must be a number, got "abc".`],
    ["", `'percent' must be a number, got "".`],
    [null, `'percent' must be a number, got null.`],
    [-1, "'percent' cannot be negative."],
  ])("percent %j is refused", (value, message) => {
    expect(() => readPercent(value)).toThrow(message);
  });

  it("edits the reset on the local calendar", () => {
    expect(addCycle("2026-02-09T10:00", 168)).toBe("2026-02-16T10:00");
    // Across a DST change the reset keeps its hour of the day.
    expect(addCycle("2026-03-23T10:00", 168)).toBe("2026-03-30T10:00");
    expect(addCycle("2026-03-02T10:00", 168)).toBe("2026-03-09T10:00");
    expect(addCycle("2026-03-09T22:00", 5)).toBe("2026-03-10T03:00");
    expect(addCycle("", 24)).toBeNull();
    expect(parseResetTime("2026-02-09T10:00")).toBe(reset);
    expect(parseResetTime("2026-03-09")).toBeNaN();
    expect(["2026-02-29", "1999-01-01", "2026-02-28", "3000-01-01", "2028-02-29"].map(isValidResetDate)).toEqual([false, false, true, false, true]);
  });
});

const row = (model: string, input: number, output: number, write = 0, read = 0) => ({
  model,
  inputTokens: input,
  outputTokens: output,
  cacheCreationInputTokens: write,
  cacheReadInputTokens: read,
  totalTokens: input + output + write + read,
  messages: 1,
});

const period = (rows: ReturnType<typeof row>[]): UsagePeriod => ({
  inputTokens: rows.reduce((sum, r) => sum + r.inputTokens, 0),
  outputTokens: rows.reduce((sum, r) => sum + r.outputTokens, 0),
  cacheCreationInputTokens: rows.reduce((sum, r) => sum + r.cacheCreationInputTokens, 0),
  cacheReadInputTokens: rows.reduce((sum, r) => sum + r.cacheReadInputTokens, 0),
  totalTokens: rows.reduce((sum, r) => sum + r.totalTokens, 0),
  messages: rows.length,
  byModel: rows,
});

describe("prices of the coding assistant's usage", () => {
  it.each([
    ["Claude-Sonnet-4-6-20250101", "claude-sonnet-4-6", 3],
    ["claude-opus-4-6[1m]", "claude-opus-4-6", 5],
    ["  claude-haiku-4-5  ", "claude-haiku-4-5", 1],
    ["claude-fable-5-1", "claude-fable-5-1", 10],
    ["claude-opus-4-6-2025010", "claude-opus-4-6-2025010", null],
    ["unknown", "unknown", null],
    ["gpt-5", "gpt-5", null],
  ])("%s normalises to %s", (model, normal, input) => {
    expect(normaliseModel(model)).toBe(normal);
    expect(modelPrice(model)?.input ?? null).toBe(input);
  });

  it("costs priced rows and lists the unpriced ones by their names", () => {
    const cost = periodCost(
      period([row("claude-opus-4-6", 1_000_000, 1_000_000, 1_000_000, 1_000_000), row("zeta", 5, 0), row("unknown", 7, 0), row("zeta", 1, 0)]),
    );
    expect(cost.cost).toBeCloseTo(5 + 25 + 6.25 + 0.5, 9);
    expect(cost.pricedTokens).toBe(4_000_000);
    expect(cost.unpricedTokens).toBe(13);
    expect(cost.unknownModels).toEqual(["unknown", "zeta"]);
    expect(periodCost(period([row("claude-haiku-5-5", 0, 0, 1_000_000, 1_000_000)])).cost).toBeCloseTo(0.135, 9);
  });

  it.each([
    [999, "999"],
    [1_500, "1.5 k"],
    [2_345_678, "2.35 M"],
    [1_000_000, "1 M"],
  ])("%d tokens show as %s", (value, text) => {
    expect(formatTokens(value, "en")).toBe(text);
  });
  it.each([
    [0.0123, "US$ 0.012"],
    [12.3, "US$ 12.30"],
    [123.4, "US$ 123"],
    [1, "US$ 1.00"],
  ])("a cost of %d shows as %s", (value, text) => {
    expect(formatCost(value, "en")).toBe(text);
  });

  it("views a block's pace and minutes as of the scan", () => {
    const start = Date.UTC(2026, 2, 9, 10);
    const block = { ...period([row("claude-sonnet-4-6", 600_000, 0)]), startMs: start, endMs: start + 5 * HOUR_MS, lastActivityMs: start };
    const scan: UsageScan = { ...emptyScan(start + HOUR_MS), available: true, activeBlock: block };
    expect(toUsageView(scan).block).toMatchObject({ tokensPerMinute: 10_000, minutesLeft: 240, equivalentUsd: 1.8 });
    const early = toUsageView({ ...scan, nowMs: start + 20_000 }).block!;
    expect(early.tokensPerMinute).toBe(600_000);
    expect(early.minutesLeft).toBe(300);
    expect(toUsageView({ ...scan, nowMs: start + 90_000 }).block!.minutesLeft).toBe(299);
    expect(toUsageView({ ...scan, nowMs: start + 6 * HOUR_MS }).block!.minutesLeft).toBe(0);
    expect(Object.keys(toUsageView(scan))).toEqual(["available", "truncated", "measuredAtMs", "today", "last5h", "last7d", "block", "source"]);
    expect(toUsageView(scan).today.byModel).toEqual([]);
  });

  it("leaves an empty scan unavailable with zero totals", () => {
    const view = toUsageView(emptyScan(5 * DAY_MS));
    expect(view).toMatchObject({ available: false, block: null, measuredAtMs: 5 * DAY_MS });
    expect(view.last7d).toMatchObject({ totalTokens: 0, equivalentUsd: 0, unknownModels: [], byModel: [] });
  });
});

describe("formatDayMonthTime", () => {
  it.each([
    ["es", "28/12 11:06"],
    ["en", "12/28 11:06"],
    ["de", "28.12. 11:06"],
    ["ja", "12/28 11:06"],
  ])("%s writes the day and month as the language does", (locale, shown) => {
    expect(formatDayMonthTime(new Date(2026, 11, 28, 11, 6).getTime(), locale)).toBe(shown);
  });
});
