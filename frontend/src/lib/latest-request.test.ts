import { describe, expect, it } from "vitest";
import { LatestRequest } from "./latest-request";

describe("LatestRequest", () => {
  it("only the newest begin stays current, and cancel retires it", () => {
    const latest = new LatestRequest();
    const first = latest.begin();
    const second = latest.begin();
    expect([latest.isCurrent(first), latest.isCurrent(second)]).toEqual([false, true]);
    latest.cancel();
    expect(latest.isCurrent(second)).toBe(false);
  });

  it("tokens of separate objects do not interfere", () => {
    const a = new LatestRequest();
    const b = new LatestRequest();
    const token = a.begin();
    b.begin();
    b.cancel();
    expect(a.isCurrent(token)).toBe(true);
  });
});
