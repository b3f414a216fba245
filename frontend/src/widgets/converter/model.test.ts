import oracle from "convert-units";
import { describe, expect, it } from "vitest";
import { convertForAgent } from "./agent";
import { categoryById, categoryOfUnits, convert, formatNumber, normaliseUnit, parseNumber, unitsOf } from "./model";

describe("number reader", () => {
  it.each([
    ["1,5", undefined, 1.5],
    ["1,5", "en", 1.5],
    ["1,5", "de", 1.5],
    ["1,500", "en", 1500],
    ["1,500", "ja", 1500],
    ["1,500", "es", 1.5],
    ["1.500", "es", 1500],
    ["1.500", "de", 1500],
    ["1.500", "en", 1.5],
    ["1.500", "fr", 1.5],
    ["0,500", undefined, 0.5],
    ["1,5000", undefined, 1.5],
    ["1234,567", undefined, 1234.567],
    ["1.234,56", undefined, 1234.56],
    ["1,234.56", undefined, 1234.56],
    ["1.234.567", undefined, 1234567],
    ["1,234,567", "es", 1234567],
    ["1 234,5", undefined, 1234.5],
    ["1\u00a0234,5", undefined, 1234.5],
    ["1\u202f234.5", "en", 1234.5],
    ["12 345 678", undefined, 12345678],
    ["  -40 ", undefined, -40],
    ["+7", undefined, 7],
    ["12.", undefined, 12],
    [",5", undefined, 0.5],
    ["1.5e3", undefined, 1500],
    [".5E-2", undefined, 0.005],
    ["-2e2", undefined, -200],
  ])("reads %j (locale %s) as %d", (text, locale, value) => {
    expect(parseNumber(text, { locale })).toEqual({ value });
  });

  it.each([
    ["", undefined, "empty"],
    ["   ", "es", "empty"],
    ["-", undefined, "invalid"],
    [".", undefined, "invalid"],
    ["1.23.4", undefined, "invalid"],
    ["12,5.3", undefined, "invalid"],
    ["1.234,5,6", undefined, "invalid"],
    ["12 34", undefined, "invalid"],
    ["1 234 5", undefined, "invalid"],
    ["1,2,3", undefined, "invalid"],
    ["abc", undefined, "invalid"],
    ["1e", undefined, "invalid"],
    ["Infinity", undefined, "invalid"],
    [`1${"0".repeat(400)}`, undefined, "invalid"],
    ["1,500", undefined, "ambiguous"],
    ["1.500", "", "ambiguous"],
  ])("refuses %j (locale %s) as %s", (text, locale, error) => {
    expect(parseNumber(text, { locale })).toEqual({ error });
  });
});

describe("format", () => {
  it.each([
    [NaN, "—"],
    [Infinity, "—"],
    [0, "0"],
    [-0, "0"],
    [1 / 3, "0.333333"],
    [3.280839895, "3.28084"],
    [1e12, "1e+12"],
    [1.5e12, "1.5e+12"],
    [-2.25e-7, "-2.25e-7"],
    [123456.7, "123457"],
    [-273.15, "-273.15"],
  ])("writes %d as %s", (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

// The oracle's names for our units, where it has them.
const ORACLE: Record<string, Record<string, string>> = {
  length: { mm: "mm", cm: "cm", m: "m", km: "km", in: "in", ft: "ft", yd: "yd", mi: "mi" },
  mass: { mg: "mg", g: "g", kg: "kg", t: "mt", oz: "oz", lb: "lb" },
  temperature: { "°C": "C", "°F": "F", K: "K" },
  volume: { ml: "ml", l: "l", "m³": "m3", tsp: "tsp", tbsp: "Tbs", cup: "cup", "fl oz": "fl-oz", pt: "pnt", qt: "qt", gal: "gal" },
  area: { "cm²": "cm2", "m²": "m2", ha: "ha", "km²": "km2", "in²": "in2", "ft²": "ft2", ac: "ac", "mi²": "mi2" },
  speed: { "m/s": "m/s", "km/h": "km/h", mph: "m/h", "ft/s": "ft/s", kn: "knot" },
  time: { ms: "ms", s: "s", min: "min", h: "h", d: "d", wk: "week" },
};

describe("unit families", () => {
  const pairs = Object.entries(ORACLE).flatMap(([category, names]) =>
    Object.keys(names).flatMap((from) => Object.keys(names).map((to): [string, string, string] => [category, from, to])),
  );

  it.each(pairs)("%s: 12.5 %s in %s agrees with the oracle", (category, from, to) => {
    const expected = oracle(12.5).from(ORACLE[category]![from]!).to(ORACLE[category]![to]!);
    const got = convert(category, 12.5, from, to);
    expect(Math.abs(got - expected)).toBeLessThanOrEqual(Math.abs(expected) * 2e-6 + 1e-9);
  });

  it.each([
    ["temperature", -40, "°C", "°F", "-40"],
    ["temperature", 0, "K", "°C", "-273.15"],
    ["temperature", 212, "°F", "K", "373.15"],
    ["length", 1, "m", "ft", "3.28084"],
    ["length", 1, "nmi", "m", "1852"],
    ["mass", 1, "st", "lb", "14"],
    ["data", 1, "TB", "B", "1e+12"],
    ["data", 1, "bit", "B", "0.125"],
    ["data", 1, "GiB", "MiB", "1024"],
    ["data", 8, "bit", "B", "1"],
  ])("%s: %d %s is %s %s", (category, value, from, to, text) => {
    expect(formatNumber(convert(category, value, from, to))).toBe(text);
  });

  it("answers NaN for a unit outside the category or a value that is not finite", () => {
    expect(convert("length", 1, "m", "kg")).toBeNaN();
    expect(convert("length", Infinity, "m", "ft")).toBeNaN();
  });

  it("finds categories and aliases", () => {
    expect(categoryById("nope").id).toBe("length");
    expect(categoryOfUnits("m", "kg")).toBeNull();
    expect(categoryOfUnits("KiB", "bit")?.id).toBe("data");
    expect(["C", "ºC", "F", "ºF", "K"].map(normaliseUnit)).toEqual(["°C", "°C", "°F", "°F", "K"]);
    expect(unitsOf("time")).toEqual(["ms", "s", "min", "h", "d", "wk"]);
  });
});

describe("converter_convert", () => {
  it("converts with aliases and infers the category", () => {
    expect(convertForAgent({ value: 100, from: " C ", to: "F" })).toEqual({
      value: 100,
      from: "°C",
      to: "°F",
      category: "temperature",
      result: 212,
      formatted: "212",
    });
    expect(convertForAgent({ value: "1,5", from: "km", to: "m", category: "length" })).toMatchObject({ result: 1500 });
  });

  const list = "length: mm, cm, m, km, in, ft, yd, mi, nmi | mass: mg, g, kg, t, oz, lb, st";
  it.each([
    [{ value: "1,500", from: "m", to: "ft" }, `'value' "1,500" is ambiguous (thousands or decimals?). Pass a JSON number.`],
    [{ value: "lots", from: "m", to: "ft" }, `'value' must be a finite number, got "lots".`],
    [{ value: Infinity, from: "m", to: "ft" }, "'value' must be a finite number, got null."],
    [{ value: true, from: "m", to: "ft" }, "'value' must be a finite number, got true."],
    [{ value: 1, from: "m" }, "Both 'from' and 'to' unit symbols are required."],
    [
      { value: 1, from: "m", to: "ft", category: "weight" },
      'Unknown category "weight". Available: length, mass, temperature, volume, area, speed, data, time.',
    ],
    [{ value: 1, from: "m", to: "kg", category: "length" }, '"kg" is not a unit of "length". Units: mm, cm, m, km, in, ft, yd, mi, nmi.'],
    [{ value: 1, from: "g", to: "kg", category: "length" }, '"g" and "kg" are not a unit of "length". Units: mm, cm, m, km, in, ft, yd, mi, nmi.'],
    [{ value: 1, from: "parsec", to: "ft" }, `Unknown unit "parsec". Valid units per category: ${list}`],
    [{ value: 1, from: "parsec", to: "furlong" }, `Unknown unit "parsec" and "furlong". Valid units per category: ${list}`],
    [
      { value: 1, from: "m", to: "kg" },
      `No single category has both "m" and "kg" — they may belong to different kinds of quantity (you cannot convert length to mass). Valid units per category: ${list}`,
    ],
    [{ value: 1e300, from: "GiB", to: "bit" }, '1e+300 GiB in "bit" is out of range: the result is beyond ±1.8e308. Use a smaller value.'],
  ])("refuses %j", (input, message) => {
    expect(() => convertForAgent(input)).toThrow(message);
  });
});
