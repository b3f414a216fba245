import { describe, expect, it } from "vitest";
import { INACTIVE } from "./client";
import { awakeCardTexts } from "./keepawake";

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const NOW = new Date(2026, 0, 10, 17, 0, 0).getTime();
const held = { ...INACTIVE, active: true };

describe("the keep-awake card", () => {
  it.each([
    ["off", INACTIVE, { title: "launcher.awake.off", subtitle: 'launcher.awake.tapToStart {"duration":"launcher.awake.untilOff"}' }],
    ["held until turned off", held, { title: "launcher.awake.awake", subtitle: "launcher.awake.untilYouTurnOff" }],
    ["held for a while", { ...held, until: NOW + 90 * 60_000 }, { title: "1h 30m", subtitle: 'launcher.awake.awakeUntil {"time":"18:30"}' }],
    ["paused", { ...held, suspended: true, unavailable: true }, { title: "launcher.awake.paused", subtitle: "launcher.awake.pausedHint" }],
    ["held where no inhibitor takes it", { ...held, unavailable: true }, { title: "keepAwake.unavailable", subtitle: "keepAwake.hintUnavailable" }],
    [
      "held for a while where no inhibitor takes it",
      { ...held, until: NOW + 60_000, unavailable: true },
      { title: "keepAwake.unavailable", subtitle: "keepAwake.hintUnavailable" },
    ],
  ])("%s", (_name, state, expected) => {
    expect(awakeCardTexts(t, state, NOW, null)).toEqual(expected);
  });
});
