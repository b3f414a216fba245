import { describe, expect, it } from "vitest";
import { DEFAULT_CONFIG, healthOf, intervalParts, mergeStatuses, parseInterval, shownAddress, watchSignature, type SiteMonData } from "./model";

const sites = [
  { id: "a", url: "https://a.test" },
  { id: "b", url: "b.test" },
];

describe("the site monitor's rules", () => {
  it.each([
    [undefined, "pending"],
    [{ reachable: true, ok: true }, "up"],
    [{ reachable: true, ok: false }, "warn"],
    [{ reachable: false, ok: false }, "down"],
  ])("health of %j is %s", (result, health) => expect(healthOf(result)).toBe(health));

  it.each([
    [{ ...DEFAULT_CONFIG, watch: false }, sites, true, "off"],
    [{ ...DEFAULT_CONFIG, watch: true }, [], true, "off"],
    [{ ...DEFAULT_CONFIG, watch: true, intervalMin: 30, notifyRecovery: false }, sites, true, "on|30|0|1|a\u0000https://a.testb\u0000b.test"],
    [{ ...DEFAULT_CONFIG, watch: true }, sites.slice(0, 1), false, "on|10|1|0|a\u0000https://a.test"],
  ])("signature %#", (config, list, notify, expected) => expect(watchSignature(config, list, notify)).toBe(expected));

  it("ignores last results in the signature", () => {
    const config = { ...DEFAULT_CONFIG, watch: true };
    const checked = sites.map((site) => ({ ...site, last: { reachable: true, status: 200, ok: true, elapsedMs: 3, at: 9 } }));
    expect(watchSignature(config, checked, true)).toBe(watchSignature(config, sites, true));
  });

  it.each([
    ["4", null],
    ["1441", null],
    ["10.5", null],
    ["abc", null],
    ["000010", null],
    ["00010", 10],
    [" 1440 ", 1440],
    ["5", 5],
  ])("interval %j is %s", (text, value) => expect(parseInterval(text)).toBe(value));

  it.each([
    [120, { count: 2, unit: "hour" }],
    [90, { count: 90, unit: "min" }],
    [10, { count: 10, unit: "min" }],
  ])("shows %d minutes as %j", (minutes, parts) => expect(intervalParts(minutes)).toEqual(parts));

  it("merges background results into the sites they name", () => {
    const data: SiteMonData = { version: 1, sites };
    expect(mergeStatuses(data, [])).toBe(data);
    const merged = mergeStatuses(data, [
      { id: "b", url: "b.test", reachable: false, status: 0, ok: false, elapsedMs: 0, at: 5, changed: true },
      { id: "gone", url: "x", reachable: true, status: 200, ok: true, elapsedMs: 1, at: 5, changed: false },
    ]);
    expect(merged.sites).toEqual([sites[0], { ...sites[1], last: { reachable: false, status: 0, ok: false, elapsedMs: 0, at: 5 } }]);
  });

  it.each([
    ["https://a.test/x", "a.test/x"],
    ["http://a.test", "a.test"],
    ["HTTP://a.test", "HTTP://a.test"],
    ["a.test", "a.test"],
  ])("shows %s as %s", (url, shown) => expect(shownAddress(url)).toBe(shown));
});
