import { describe, expect, it } from "vitest";
import type { PresentationState } from "../commands/presentation";
import { PRESENTATION_OFF, presentationAutoActive, presentationBadge, presentationFrom, presentationMinutesLeft } from "./presentation";

const state = (patch: Partial<PresentationState>): PresentationState => ({ ...PRESENTATION_OFF, ...patch });

describe("presentation copy", () => {
  it.each([
    ["off", state({}), null, false],
    ["manual", state({ manual: true, on: true, manual_left_ms: 7_200_000 }), "manual", false],
    ["manual while detection also holds it", state({ manual: true, auto: true, on: true, auto_detect: true, seen: "fullscreen" }), "manual", true],
    ["detected full screen", state({ auto: true, on: true, auto_detect: true, seen: "fullscreen" }), "auto", true],
    ["a game held by deferring alone", state({ auto: true, on: true, seen: "game", defer_in_games: true, defers: true }), "defer", false],
    ["a game with detection on too", state({ auto: true, on: true, auto_detect: true, seen: "game", defer_in_games: true, defers: true }), "defer", false],
  ])("%s", (_name, value, badge, autoActive) => {
    expect(presentationBadge(value)).toBe(badge);
    expect(presentationAutoActive(value)).toBe(autoActive);
  });

  it.each([
    [state({ manual: true, manual_left_ms: 7_200_000 }), 120],
    [state({ manual: true, manual_left_ms: 60_001 }), 2],
    [state({ manual: true, manual_left_ms: 1 }), 1],
    [state({ manual: false, manual_left_ms: 60_000 }), 0],
  ])("manual time left %# reads in whole minutes rounded up", (value, minutes) => {
    expect(presentationMinutesLeft(value)).toBe(minutes);
  });

  it("reads an odd payload as off, key by key", () => {
    expect(presentationFrom(null)).toEqual(PRESENTATION_OFF);
    expect(presentationFrom({ on: "true", manual: 1, seen: "video", manual_left_ms: Number.NaN })).toEqual(PRESENTATION_OFF);
    const sent = { manual: true, auto: false, on: true, manual_left_ms: 5000, auto_detect: true, seen: "game", defer_in_games: false, defers: false };
    expect(presentationFrom(sent)).toEqual(sent);
  });
});
