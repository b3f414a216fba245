import { describe, expect, it } from "vitest";
import { clampMenuPosition } from "./ContextMenu";

describe("context menu position", () => {
  const viewport = { width: 360, height: 480 };
  const box = { width: 160, height: 200 };

  it.each([
    [
      { x: 340, y: 10 },
      { left: 194, top: 10 },
    ],
    [
      { x: 2, y: 2 },
      { left: 6, top: 6 },
    ],
    [
      { x: 100, y: 470 },
      { left: 100, top: 274 },
    ],
    [
      { x: 340, y: 300, anchorRight: 12 },
      { right: 12, top: 274 },
    ],
  ])("anchor %j lands at %j", (anchor, expected) => {
    expect(clampMenuPosition(anchor, box, viewport)).toEqual(expected);
  });

  it("divides by the interface zoom", () => {
    expect(clampMenuPosition({ x: 200, y: 100 }, box, viewport, 2)).toEqual({ left: 14, top: 34 });
  });
});
