import { describe, expect, it } from "vitest";
import {
  allTiles,
  focusMove,
  missingState,
  moveTileNextTo,
  parseAwakeDuration,
  remainingText,
  selectedPreset,
  tileByName,
  tileLabel,
  visibleTiles,
  withCustomAdded,
  withLabel,
  withMovedNextTo,
  type LauncherConfig,
} from "./model";

const BASE: LauncherConfig = { version: 1, enabled: {}, order: [], custom: [], labels: {} };
const NOW = new Date(2026, 0, 10, 17, 0, 0);

describe("launcher tiles", () => {
  it("orders by the stored order, ignores gone ids and puts new tiles after", () => {
    const config: LauncherConfig = {
      ...BASE,
      order: ["keep-awake", "gone", "custom:/a"],
      custom: [
        { id: "custom:/a", name: "A", path: "/a" },
        { id: "custom:/b", name: "B", path: "/b" },
      ],
    };
    const installed = new Map([["veilora", { installed: true, icon: null }]]);
    expect(visibleTiles(config, installed).map((tile) => tile.id)).toEqual(["keep-awake", "custom:/a", "timer", "glimpsel", "veilora", "custom:/b"]);
    expect(visibleTiles({ ...config, enabled: { timer: false } }, new Map()).map((tile) => tile.id)).toEqual([
      "keep-awake",
      "custom:/a",
      "glimpsel",
      "custom:/b",
    ]);
  });

  it.each([
    [["a", "b", "c", "d"], "a", "c", ["b", "c", "a", "d"]],
    [["a", "b", "c", "d"], "d", "b", ["a", "d", "b", "c"]],
    [["a", "b"], "a", "a", ["a", "b"]],
    [["a", "b"], "a", "zz", ["a", "b"]],
  ])("moves %j: %s next to %s", (order, id, target, expected) => {
    expect(moveTileNextTo(order, id, target)).toEqual(expected);
  });

  it("moves past hidden tiles without moving them", () => {
    const config = { ...BASE, enabled: { "keep-awake": false } };
    // Visible: timer, glimpsel; "Mover después" on timer moves it next to glimpsel.
    expect(withMovedNextTo(config, "timer", "glimpsel").order).toEqual(["keep-awake", "glimpsel", "timer", "veilora"]);
  });

  it("labels: trimmed, cut to 24, blanks go back to the default", () => {
    const tile = allTiles(BASE).find((one) => one.id === "glimpsel")!;
    expect(tileLabel(withLabel(BASE, "glimpsel", "   "), tile)).toBe("Glimpsel");
    expect(tileLabel(withLabel(BASE, "glimpsel", ` ${"x".repeat(30)} `), tile)).toBe("x".repeat(24));
  });

  it("adds a program once and knows moved from installable", () => {
    const app = { id: "custom:/opt/x", name: "X", path: "/opt/x" };
    const once = withCustomAdded(BASE, app);
    expect(withCustomAdded(once, app)).toBe(once);
    const custom = allTiles(once).find((tile) => tile.id === app.id)!;
    const glimpsel = allTiles(once).find((tile) => tile.id === "glimpsel")!;
    const timer = allTiles(once).find((tile) => tile.id === "timer")!;
    expect(missingState(custom, { installed: false, icon: null })).toBe("moved");
    expect(missingState(glimpsel, { installed: false, icon: null })).toBe("installable");
    expect(missingState(glimpsel, undefined)).toBeNull();
    expect(missingState(timer, { installed: false, icon: null })).toBeNull();
  });

  it("finds a deep link's tile by id, name or short label in any case", () => {
    const config = withCustomAdded(BASE, {
      id: "custom:/usr/share/applications/files.desktop",
      name: "Archivos",
      path: "/usr/share/applications/files.desktop",
    });
    expect(tileByName(config, "KEEP-AWAKE")?.popup).toBe("keep-awake");
    expect(tileByName(config, "archivos")?.custom).toBe(true);
    expect(tileByName(config, "glimpsel")?.id).toBe("glimpsel");
    expect(tileByName(config, "nothing")).toBeUndefined();
  });

  it.each([
    [1, "ArrowDown", 6, 5],
    [2, "ArrowDown", 6, null],
    [4, "ArrowRight", 6, 5],
    [0, "ArrowLeft", 6, null],
    [5, "ArrowUp", 6, 1],
  ])("from %i %s among %i goes to %s", (index, key, count, expected) => {
    expect(focusMove(index, key, count)).toBe(expected);
  });
});

describe("keep-awake lengths", () => {
  it.each([
    ["90", 5400],
    ["1h30", 5400],
    ["1,5h", 5400],
    ["1.5 horas", 5400],
    ["45 min", 2700],
    ["45m", 2700],
    ["hasta las 18:30", 5400],
    ["until 7:05", 14 * 3600 + 5 * 60],
    ["17:00", 24 * 3600],
  ])("%s is %i seconds", (text, seconds) => {
    expect(parseAwakeDuration(text, NOW)).toEqual({ seconds });
  });

  it.each([
    ["", "empty"],
    ["   ", "empty"],
    ["25:00", "badClock"],
    ["12:60", "badClock"],
    ["0", "notPositive"],
    ["mañana", "unrecognized"],
    ["1h30x", "unrecognized"],
  ])("%j is the error %s", (text, error) => {
    expect(parseAwakeDuration(text, NOW)).toEqual({ error });
  });

  it.each([
    [125 * 60_000, "2h 5m"],
    [120 * 60_000, "2h"],
    [45 * 60_000 - 1, "45m"],
    [-5, "0m"],
  ])("%i ms reads %s", (ms, text) => {
    expect(remainingText(ms)).toBe(text);
  });

  it("highlights a preset only while its length stands", () => {
    expect(selectedPreset({ active: true, until: 1, totalMs: 60 * 60_000 })).toBe(60);
    expect(selectedPreset({ active: true, until: 1, totalMs: 90 * 60_000 })).toBe("other");
    expect(selectedPreset({ active: true, until: null, totalMs: null })).toBe("indefinite");
    expect(selectedPreset({ active: false, until: null, totalMs: null })).toBeNull();
  });
});
