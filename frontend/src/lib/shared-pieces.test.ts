import { describe, expect, it } from "vitest";
import { dayOf, dayTimeToMs, isDay, msToNextMidnight, parseDay, relativeTime } from "./dates";
import { safeWebOrigin, safeWebUrl, sameWebAddress } from "./web-address";

describe("safeWebUrl", () => {
  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"],
    ["http://localhost:3000/", "http://localhost:3000/"],
    ["http://[::1]/", "http://[::1]/"],
    ["http://127.0.0.256/", null],
    ["http://example.com/", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["", null],
    ["not a url", null],
    ["https://exa\u202emple.com/", null],
    ["https://example.com/\u0007", null],
    [`https://example.com/${"a".repeat(2048)}`, null],
  ])("%s", (text, expected) => {
    expect(safeWebUrl(text)).toBe(expected);
  });

  it("gives the origin of an accepted address only", () => {
    expect(safeWebOrigin("https://example.com:8443/path?q=1")).toBe("https://example.com:8443");
    expect(safeWebOrigin("http://example.com/")).toBeNull();
  });
});

describe("sameWebAddress", () => {
  it.each([
    ["https://a.com/p?x=1&y=2#top", "https://a.com/p?y=2&x=1", true],
    ["https://a.com/p?x=1", "https://a.com/q?x=1", false],
    ["https://a.com/p", "http://a.com/p", false],
    [" note ", "note", true],
  ])("%s vs %s", (a, b, same) => {
    expect(sameWebAddress(a, b)).toBe(same);
  });
});

describe("days", () => {
  it.each([
    ["2026-02-28", { year: 2026, month: 2, day: 28 }],
    [" 2024-02-29 ", { year: 2024, month: 2, day: 29 }],
    ["2026-02-30", null],
    ["2026-13-01", null],
    ["2026-1-01", null],
  ])("parseDay(%j)", (text, expected) => {
    expect(parseDay(text)).toEqual(expected);
    expect(isDay(text)).toBe(expected !== null);
  });

  it("turns a day and a time into local milliseconds and back", () => {
    const ms = dayTimeToMs("2026-03-07", 23, 59, 59)!;
    expect(new Date(ms).getHours()).toBe(23);
    expect(dayOf(ms)).toBe("2026-03-07");
    expect(dayTimeToMs("2026-03-07", 24, 0, 0)).toBeNull();
    expect(dayTimeToMs("2026-03-07", 1, 60, 0)).toBeNull();
    expect(dayTimeToMs("2026-02-30", 1, 0, 0)).toBeNull();
  });

  it("waits at least a second for the next midnight", () => {
    const midnight = new Date(2026, 4, 2).getTime();
    expect(msToNextMidnight(midnight - 1)).toBe(1000);
    expect(msToNextMidnight(midnight - 5000)).toBe(5000);
    expect(msToNextMidnight(midnight)).toBe(new Date(2026, 4, 3).getTime() - midnight);
  });
});

describe("relativeTime", () => {
  it.each([
    [-44_000, /^now$/],
    [44_000, /^now$/],
    [-46_000, /46.*ago/],
    [3 * 3_600_000, /in 3/],
    [-10 * 86_400_000, /10.*d.*ago/],
    [-400 * 86_400_000, /1.*y.*ago/],
  ])("%d ms", (delta, pattern) => {
    expect(relativeTime(delta, "en")).toMatch(pattern);
  });

  it("never speaks of weeks or months", () => {
    expect(relativeTime(-10 * 86_400_000, "en")).not.toMatch(/w|mo/);
    expect(relativeTime(-10 * 86_400_000, "es")).toMatch(/10/);
  });
});
