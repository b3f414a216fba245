import { describe, expect, it } from "vitest";
import {
  INITIAL_STATUS,
  bannerDisplay,
  compareVersions,
  controlsDisplay,
  isBelowFloor,
  isVersionText,
  nextSeenRecord,
  readUpdatePolicy,
  type UpdateStatus,
} from "./model";

const available = (required = false): UpdateStatus => ({ status: "available", version: "0.310.0", required, reason: null });

describe("the update flow's rules", () => {
  it.each([
    ["0.310.0", "0.309.0", 1],
    ["0.310.0-beta.1", "0.310.0", 0],
    ["1.2", "1.2.0", 0],
    ["1.10.0", "1.9.9", 1],
    ["1.0.0+5", "1.0.0", 0],
  ])("compares %s with %s", (left, right, order) => expect(compareVersions(left, right)).toBe(order));

  it.each([
    ["0.309.0", { policy: { minSupported: "0.310.0", reason: { es: "a", en: "b" } } }, true],
    ["0.310.0", { policy: { minSupported: "0.310.0" } }, false],
    ["0.310.0-beta.1", { policy: { minSupported: "0.310.0" } }, false],
    ["0.309.0", { policy: { minSupported: "v0.310.0" } }, false],
    ["0.309.0", {}, false],
  ])("running %s with %j is mandatory: %s", (running, raw, required) => expect(isBelowFloor(readUpdatePolicy(raw), running)).toBe(required));

  it("keeps a reason only with both languages", () => {
    expect(readUpdatePolicy({ policy: { minSupported: "1.0.0", reason: { es: "x" } } }).reason).toBeNull();
    expect(isVersionText(" 1.2.3.4-rc ")).toBe(true);
    expect(isVersionText("1.2.3.4.5")).toBe(false);
  });

  it("keeps the first-seen time while the running version and the floor stay", () => {
    const policy = { minSupported: "0.310.0", reason: null };
    const first = nextSeenRecord(null, true, "0.309.0", policy, 1000);
    expect(first).toEqual({ currentVersion: "0.309.0", minSupported: "0.310.0", firstSeenMs: 1000, lastNagMs: 0 });
    expect(nextSeenRecord(first, true, "0.309.0", policy, 5000)).toBe(first);
    expect(nextSeenRecord(first, true, "0.309.0", { minSupported: null, reason: null }, 5000)?.firstSeenMs).toBe(5000);
    expect(nextSeenRecord(first, false, "0.309.0", policy, 5000)).toBeNull();
  });

  it("hides a dismissed normal offer for a day, never a mandatory one", () => {
    const dismissal = { version: "0.310.0", at: 0 };
    expect(bannerDisplay(available(), "none", dismissal, 1000)).toBe("idle");
    expect(bannerDisplay(available(), "none", dismissal, 86_400_000)).toBe("available");
    expect(bannerDisplay({ ...available(), version: "0.311.0" }, "none", dismissal, 1000)).toBe("available");
    expect(bannerDisplay(available(true), "none", dismissal, 1000)).toBe("required");
    expect(bannerDisplay(available(), "error", null, 0)).toBe("error");
    expect(bannerDisplay({ ...INITIAL_STATUS, status: "checking" }, "none", null, 0)).toBe("idle");
  });

  it("shows the controls' state", () => {
    expect(controlsDisplay(INITIAL_STATUS, "no", false)).toBe("idle");
    expect(controlsDisplay(available(true), "no", false)).toBe("required");
    expect(controlsDisplay(available(), "no", true)).toBe("checking");
    expect(controlsDisplay(available(), "failed", false)).toBe("error");
    expect(controlsDisplay(available(), "yes", false)).toBe("installing");
  });
});
