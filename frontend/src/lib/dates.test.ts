import { describe, expect, it } from "vitest";
import { firstWeekday, monthGrid, weekdayInitials, weekLocale } from "./dates";

describe("the first day of the week", () => {
  it.each([
    ["en", 0],
    ["en-GB", 1],
    ["es", 1],
    ["de", 1],
    ["ja", 0],
    ["pt-BR", 0],
    ["not a tag", 1],
  ])("%s starts on day %i", (locale, first) => {
    expect(firstWeekday(locale)).toBe(first);
  });

  it.each([
    ["en", ["en-GB", "es-AR"], "en-GB"],
    ["es", ["en-GB", "es-AR"], "es-AR"],
    ["fr", ["en-GB"], "fr"],
  ])("the interface language %s from a desktop of %j follows %s", (language, preferred, expected) => {
    expect(weekLocale(language, preferred)).toBe(expected);
  });
});

describe("monthGrid", () => {
  it.each([
    // 2026-12-01 is a Tuesday.
    [1, "2026-11-30", "M"],
    [0, "2026-11-29", "S"],
  ])("with weeks from day %i begins on %s under %s", (firstDay, begins, head) => {
    const grid = monthGrid(2026, 12, firstDay);
    expect(grid[0]![0]!.date).toBe(begins);
    expect(grid.flat().filter((cell) => cell.inMonth)).toHaveLength(31);
    expect(grid.every((week) => week.length === 7)).toBe(true);
    expect(weekdayInitials("en", firstDay)[0]).toBe(head);
  });
});
