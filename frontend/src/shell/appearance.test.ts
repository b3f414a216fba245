// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { adjustedAlpha, applyTransparency, parseColor, transparencyOf } from "./appearance";

describe("transparency", () => {
  it.each([
    [0.7, 0.7],
    [1.5, 1],
    [-2, 0],
    ["0.7", 0.5],
    [Number.NaN, 0.5],
    [undefined, 0.5],
  ])("%s reads %s", (value, expected) => {
    expect(transparencyOf(value)).toBe(expected);
  });

  it.each([
    ["--card", 1, 1, 0.15],
    ["--card", 1, 0.75, 0.575],
    ["--bg", 0.5, 0, 0.9],
    ["--bg", 0.5, 0.25, 0.7],
    ["--bg", 0.95, 0, 0.95],
    ["--card", 0.5, 0, 0.5],
    ["--card", 0.8, 0.5, 0.8],
  ] as const)("%s with alpha %s at %s gives %s", (variable, alpha, transparency, expected) => {
    expect(adjustedAlpha(variable, alpha, transparency)).toBe(expected);
  });

  it.each([
    ["#abc", { r: 170, g: 187, b: 204, a: 1 }],
    ["#abcd", { r: 170, g: 187, b: 204, a: 0.867 }],
    ["#102030", { r: 16, g: 32, b: 48, a: 1 }],
    ["#10203080", { r: 16, g: 32, b: 48, a: 0.502 }],
    ["rgb(1, 2, 3)", { r: 1, g: 2, b: 3, a: 1 }],
    ["rgba(1,2,3,0.4)", { r: 1, g: 2, b: 3, a: 0.4 }],
    ["rgb(1 2 3 / 40%)", { r: 1, g: 2, b: 3, a: 0.4 }],
    ["  RGBA(1 2 3 / 0.25) ", { r: 1, g: 2, b: 3, a: 0.25 }],
    ["red", null],
    ["#12", null],
    ["rgb(1, 2)", null],
    ["", null],
  ])("parses %j", (text, colour) => {
    expect(parseColor(text)).toEqual(colour);
  });

  it("rewrites the root's colours only for a see-through surface", () => {
    const root = document.documentElement;
    const theme = document.createElement("style");
    theme.textContent = ":root { --bg: rgba(10, 20, 30, 0.5); --card: #ffffff; }";
    document.head.append(theme);
    const computed = () => ({
      bg: root.style.getPropertyValue("--bg"),
      card: root.style.getPropertyValue("--card"),
      keep: root.style.getPropertyValue("--surface-keep"),
    });

    root.dataset.surface = "frosted";
    root.dataset.opaque = "false";
    applyTransparency(root, 1);
    expect(computed()).toEqual({ bg: "rgba(10, 20, 30, 0.075)", card: "rgba(255, 255, 255, 0.15)", keep: "0.15" });

    // Recomputed from the theme's own colours, not from the last result.
    applyTransparency(root, 0.75);
    expect(computed()).toEqual({ bg: "rgba(10, 20, 30, 0.288)", card: "rgba(255, 255, 255, 0.575)", keep: "0.575" });

    // A solid surface keeps the theme's colours.
    root.dataset.opaque = "true";
    applyTransparency(root, 1);
    expect(computed()).toEqual({ bg: "", card: "", keep: "" });
  });
});
