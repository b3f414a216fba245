import { describe, expect, it } from "vitest";
import { fitHeight, type FitInput } from "./fit";

const base: FitInput = {
  head: 36,
  bodyScroll: 150,
  bodyPaddingY: 16,
  rowGap: 8,
  children: [
    { scroll: 100, height: 90 },
    { scroll: 50, height: 60 },
  ],
  screenHeight: 1000,
  current: 300,
  lastSet: null,
  first: true,
};

describe("detached window height fit", () => {
  it("adds the head to the larger of the body and its children with padding and gaps", () => {
    expect(fitHeight(base)).toMatchObject({ needed: 36 + 100 + 60 + 16 + 8, target: 220, resize: true });
  });

  it.each([
    ["never beyond 85% of the screen", { bodyScroll: 2000 }, { target: 850, resize: true }],
    ["an unknown screen counts as 1,000 px", { bodyScroll: 2000, screenHeight: null }, { target: 850, resize: true }],
    ["within 4 px of the current height", { current: 223 }, { resize: false }],
    ["later fits only grow", { first: false, current: 400 }, { resize: false }],
    ["a later fit that grows", { first: false, bodyScroll: 600, current: 400 }, { target: 636, resize: true }],
    ["the height already asked for", { lastSet: 220 }, { resize: false }],
  ])("%s", (_name, change, expected) => {
    expect(fitHeight({ ...base, ...change })).toMatchObject(expected);
  });
});
