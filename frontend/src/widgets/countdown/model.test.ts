import { describe, expect, it } from "vitest";
import { elapsedShare, floatTarget, readFloatPayload, timeLeft } from "./model";

describe("countdown rules", () => {
  const second = 1000;
  it.each([
    [5 * second, "0:00:05"],
    [3723 * second, "1:02:03"],
    [(2 * 86400 + 3 * 3600 + 4 * 60 + 5) * second, "2d 03:04:05"],
    [0, null],
    [-5 * second, null],
  ])("%i ms left reads %s", (left, shown) => expect(timeLeft(1_000_000 + left, 1_000_000)).toBe(shown));

  it.each([
    [{ target: 10 }, { target: 10, createdAt: 10, view: "digits" }],
    [
      { target: 10, createdAt: 2, view: "ring", label: "  Trip ", notify: true },
      { target: 10, createdAt: 2, view: "ring", label: "Trip", notify: true },
    ],
    [
      { target: 10, view: "pie", label: " ", notify: false },
      { target: 10, createdAt: 10, view: "digits" },
    ],
    [{ target: "10" }, null],
    [{ target: Number.NaN }, null],
    [null, null],
  ])("payload %j", (stored, read) => expect(readFloatPayload(stored)).toEqual(read));

  it("measures the elapsed share and the next occurrence", () => {
    expect(elapsedShare({ createdAt: 0, target: 100 }, 25)).toBe(0.25);
    expect(elapsedShare({ createdAt: 0, target: 100 }, 500)).toBe(1);
    const event = { id: "a", label: "standup", target: 0, repeat: { everyMinutes: 60, durationMinutes: 15 } };
    expect(floatTarget(event, 10 * 60_000)).toBe(15 * 60_000);
    expect(floatTarget(event, 20 * 60_000)).toBe(60 * 60_000);
    expect(floatTarget({ id: "b", label: "x", target: 5000 }, 0)).toBe(5000);
  });
});
