import { describe, expect, it } from "vitest";
import {
  DAY_MS,
  dayOf,
  pruneUsage,
  USAGE_DEFAULTS,
  usageSince,
  usageSummary,
  withAppOpen,
  withUsageEnabled,
  withUsageReset,
  withWidgetOpens,
  type UsageRecord,
} from "./model";

const NOW = Date.parse("2026-03-07T23:30:00.000Z");
const on: UsageRecord = { ...USAGE_DEFAULTS, enabled: true, installedAt: "2026-01-01T00:00:00.000Z" };

describe("dayOf", () => {
  it.each([
    { ms: NOW, day: "2026-03-07" },
    { ms: Date.parse("2026-03-07T00:00:00.000Z") - 1, day: "2026-03-06" },
    { ms: 0, day: "1970-01-01" },
  ])("$day", ({ ms, day }) => expect(dayOf(ms)).toBe(day));
});

describe("counting", () => {
  it("counts nothing while the statistics are off", () => {
    expect(withAppOpen(USAGE_DEFAULTS, NOW)).toBe(USAGE_DEFAULTS);
    expect(withWidgetOpens(USAGE_DEFAULTS, ["notes"], NOW)).toBe(USAGE_DEFAULTS);
    expect(withWidgetOpens(on, [], NOW)).toBe(on);
  });

  it("an app open adds to the total and to today", () => {
    const twice = withAppOpen(withAppOpen(on, NOW), NOW);
    expect(twice.totalOpens).toBe(2);
    expect(twice.dailyOpens).toEqual({ "2026-03-07": 2 });
  });

  it("widget opens count per widget and per day, with the time of the last use", () => {
    const next = withWidgetOpens(withWidgetOpens(on, ["notes", "timer"], NOW - DAY_MS), ["notes"], NOW);
    expect(next.byWidget).toEqual({
      notes: { opens: 2, lastUsed: "2026-03-07T23:30:00.000Z" },
      timer: { opens: 1, lastUsed: "2026-03-06T23:30:00.000Z" },
    });
    expect(next.dailyLog).toEqual({ "2026-03-06": { notes: 1, timer: 1 }, "2026-03-07": { notes: 1 } });
  });

  it("switching on sets installedAt the first time only", () => {
    const first = withUsageEnabled(USAGE_DEFAULTS, true, NOW);
    expect(first).toMatchObject({ enabled: true, installedAt: "2026-03-07T23:30:00.000Z" });
    const again = withUsageEnabled(withUsageEnabled(first, false, NOW + 1), true, NOW + DAY_MS);
    expect(again.installedAt).toBe("2026-03-07T23:30:00.000Z");
  });
});

describe("pruneUsage", () => {
  // The day of now - 90 days is 2025-12-07; earlier days go.
  it.each([
    { day: "2025-12-06", kept: false },
    { day: "2025-12-07", kept: true },
    { day: "2026-03-07", kept: true },
  ])("$day kept: $kept", ({ day, kept }) => {
    const usage: UsageRecord = { ...on, dailyOpens: { [day]: 1 }, dailyLog: { [day]: { notes: 1 } } };
    const pruned = pruneUsage(usage, NOW);
    expect(day in pruned.dailyOpens).toBe(kept);
    expect(day in pruned.dailyLog).toBe(kept);
    if (kept) expect(pruned).toBe(usage);
  });
});

describe("reading", () => {
  const usage: UsageRecord = {
    ...on,
    totalOpens: 9,
    dailyOpens: { "2026-02-28": 4, "2026-03-01": 2, "2026-03-07": 3 },
    byWidget: { notes: { opens: 3, lastUsed: "" }, timer: { opens: 5, lastUsed: "" }, clock: { opens: 5, lastUsed: "" } },
    dailyLog: { "2026-02-28": { notes: 2 }, "2026-03-01": { notes: 1, timer: 4 }, "2026-03-07": { timer: 1 } },
  };

  it("usageSince sums from that day on, the day included", () => {
    expect(usageSince(usage, "2026-03-01")).toEqual({ appOpens: 5, widgetOpens: { notes: 1, timer: 5 } });
    expect(usageSince(usage, "2026-03-08")).toEqual({ appOpens: 0, widgetOpens: {} });
  });

  it("usageSummary names the first widget met among the most opened", () => {
    expect(usageSummary(usage)).toEqual({ totalOpens: 9, topWidget: "timer", activeDays: 3 });
    expect(usageSummary(on)).toEqual({ totalOpens: 0, topWidget: null, activeDays: 0 });
  });

  it("a reset keeps the popover starts per day, so the seven-day count still has them", () => {
    const reset = withUsageReset(usage);
    expect(reset).toMatchObject({ enabled: true, installedAt: on.installedAt, totalOpens: 0, byWidget: {}, dailyLog: {} });
    expect(usageSince(reset, "2026-03-01").appOpens).toBe(5);
  });
});
