import { describe, expect, it } from "vitest";
import { coachHintDue, HEART_HIDE_MS, heartDue, hintPlacement, nextPresentStep, openingCount, supportPageUrl, tourLayout } from "./model";

describe("tour", () => {
  it("passes over steps whose anchor is missing", () => {
    const present = (anchor: string) => anchor !== "widget";
    expect(nextPresentStep(0, present)).toBe(0);
    expect(nextPresentStep(2, present)).toBe(3);
    expect(nextPresentStep(0, () => false)).toBe(-1);
  });

  it.each([
    ["room below", { left: 10, top: 40, width: 100, height: 20 }, 1, 640, { hole: { left: 4, top: 34, width: 112, height: 32 }, tipTop: 74, tipBottom: null }],
    [
      "no room below",
      { left: 10, top: 560, width: 100, height: 20 },
      1,
      640,
      { hole: { left: 4, top: 554, width: 112, height: 32 }, tipTop: null, tipBottom: 94 },
    ],
    [
      "a zoomed page",
      { left: 20, top: 80, width: 200, height: 40 },
      2,
      1280,
      { hole: { left: 4, top: 34, width: 112, height: 32 }, tipTop: 74, tipBottom: null },
    ],
  ])("lays the tip out with %s", (_name, anchor, zoom, height, expected) => {
    expect(tourLayout(anchor, zoom, height)).toEqual(expected);
  });

  // A tip of 150 px in a 480 px panel, its top edge where it starts.
  it.each([
    ["a first widget taller than the panel", { left: 10, top: 120, width: 300, height: 600 }],
    ["a widget too tall for the tip under it and too high for one over it", { left: 10, top: 120, width: 300, height: 260 }],
    ["a short widget near the top with no room under it", { left: 10, top: 150, width: 300, height: 240 }],
  ])("keeps the tip on screen beside %s", (_name, anchor) => {
    const { tipTop, tipBottom } = tourLayout(anchor, 1, 480, 150);
    const top = tipTop ?? 480 - (tipBottom ?? 0) - 150;
    expect(top).toBeGreaterThanOrEqual(0);
    expect(top + 150).toBeLessThanOrEqual(480);
  });

  it("puts the tip over a tall widget when it fits there", () => {
    expect(tourLayout({ left: 10, top: 300, width: 300, height: 400 }, 1, 480, 150)).toMatchObject({ tipTop: null, tipBottom: 194 });
  });

  it("places a coach hint above its anchor near the bottom", () => {
    expect(hintPlacement({ left: 0, top: 500, width: 100, height: 20 }, 600)).toEqual({ centre: 50, top: null, bottom: 108 });
  });
});

describe("coach hints and the heart", () => {
  it.each([
    [{}, 2, null],
    [{}, 3, "config"],
    [{ tourCompleted: true }, 9, null],
    [{ coachEverConfigured: true }, 3, "palette"],
    [{ coachConfigHintDone: true, coachPaletteHintDone: true }, 3, null],
  ])("%j at %i openings gives %s", (facts, opens, expected) => {
    expect(coachHintDue(facts, opens)).toBe(expected);
  });

  it("the heart is due from the third opening and comes back 30 days after hiding", () => {
    const now = 1_000_000;
    expect(heartDue(2, undefined, now)).toBe(false);
    expect(heartDue(3, undefined, now)).toBe(true);
    expect(heartDue(3, now + HEART_HIDE_MS, now + HEART_HIDE_MS - 1)).toBe(false);
    expect(heartDue(3, now + HEART_HIDE_MS, now + HEART_HIDE_MS)).toBe(true);
  });

  it("counts openings from the device, else the legacy record", () => {
    expect(openingCount(5, 9)).toBe(5);
    expect(openingCount(undefined, 4)).toBe(4);
    expect(openingCount(undefined, undefined)).toBe(0);
  });

  it("tags the support page", () => {
    expect(supportPageUrl("https://x.y/apoyar", "popover-heart")).toBe(
      "https://x.y/apoyar?utm_source=trovane&utm_medium=app&utm_campaign=support&utm_content=popover-heart",
    );
  });
});
