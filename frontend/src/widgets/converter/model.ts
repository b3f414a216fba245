// Units of eight categories, the number reader for the ways people type
// numbers in the six interface languages, and the result format.

export interface Unit {
  id: string;
  factor: number;
}

export interface Category {
  id: string;
  units: readonly Unit[];
}

const units = (pairs: [string, number][]): Unit[] => pairs.map(([id, factor]) => ({ id, factor }));

export const CATEGORIES: readonly Category[] = [
  {
    id: "length",
    units: units([
      ["mm", 0.001],
      ["cm", 0.01],
      ["m", 1],
      ["km", 1000],
      ["in", 0.0254],
      ["ft", 0.3048],
      ["yd", 0.9144],
      ["mi", 1609.344],
      ["nmi", 1852],
    ]),
  },
  {
    id: "mass",
    units: units([
      ["mg", 0.001],
      ["g", 1],
      ["kg", 1000],
      ["t", 1000000],
      ["oz", 28.349523125],
      ["lb", 453.59237],
      ["st", 6350.29318],
    ]),
  },
  // Converted by formula; the factors are unused.
  {
    id: "temperature",
    units: units([
      ["°C", 1],
      ["°F", 1],
      ["K", 1],
    ]),
  },
  {
    id: "volume",
    units: units([
      ["ml", 0.001],
      ["l", 1],
      ["m³", 1000],
      ["tsp", 0.00492892159],
      ["tbsp", 0.0147867648],
      ["cup", 0.2365882365],
      ["fl oz", 0.0295735295625],
      ["pt", 0.473176473],
      ["qt", 0.946352946],
      ["gal", 3.785411784],
    ]),
  },
  {
    id: "area",
    units: units([
      ["cm²", 0.0001],
      ["m²", 1],
      ["ha", 10000],
      ["km²", 1000000],
      ["in²", 0.00064516],
      ["ft²", 0.09290304],
      ["ac", 4046.8564224],
      ["mi²", 2589988.110336],
    ]),
  },
  {
    id: "speed",
    units: units([
      ["m/s", 1],
      ["km/h", 0.2777777778],
      ["mph", 0.44704],
      ["ft/s", 0.3048],
      ["kn", 0.5144444444],
    ]),
  },
  {
    id: "data",
    units: units([
      ["bit", 0.125],
      ["B", 1],
      ["KB", 1000],
      ["MB", 1000000],
      ["GB", 1000000000],
      ["TB", 1000000000000],
      ["KiB", 1024],
      ["MiB", 1048576],
      ["GiB", 1073741824],
    ]),
  },
  {
    id: "time",
    units: units([
      ["ms", 0.001],
      ["s", 1],
      ["min", 60],
      ["h", 3600],
      ["d", 86400],
      ["wk", 604800],
    ]),
  },
];

export const CATEGORY_IDS: readonly string[] = CATEGORIES.map((category) => category.id);

export function categoryById(id: string): Category {
  return CATEGORIES.find((category) => category.id === id) ?? CATEGORIES[0]!;
}

export function unitsOf(category: string): string[] {
  return categoryById(category).units.map((unit) => unit.id);
}

const ALIASES: Record<string, string> = { C: "°C", ºC: "°C", F: "°F", ºF: "°F" };

export function normaliseUnit(unit: string): string {
  return ALIASES[unit] ?? unit;
}

export function isKnownUnit(unit: string): boolean {
  return CATEGORIES.some((category) => category.units.some((u) => u.id === unit));
}

// The category holding both units, or null.
export function categoryOfUnits(from: string, to: string): Category | null {
  return CATEGORIES.find((category) => category.units.some((u) => u.id === from) && category.units.some((u) => u.id === to)) ?? null;
}

function toCelsius(value: number, unit: string): number {
  if (unit === "°F") return ((value - 32) * 5) / 9;
  if (unit === "K") return value - 273.15;
  return value;
}

function fromCelsius(celsius: number, unit: string): number {
  if (unit === "°F") return (9 / 5) * celsius + 32;
  if (unit === "K") return celsius + 273.15;
  return celsius;
}

// NaN for a value that is not finite or a unit outside the category.
export function convert(category: string, value: number, from: string, to: string): number {
  if (!Number.isFinite(value)) return NaN;
  const units = categoryById(category).units;
  const a = units.find((unit) => unit.id === from);
  const b = units.find((unit) => unit.id === to);
  if (a === undefined || b === undefined) return NaN;
  if (categoryById(category).id === "temperature") return fromCelsius(toCelsius(value, from), to);
  return (value * a.factor) / b.factor;
}

export type ParseResult = { value: number } | { error: "empty" | "invalid" | "ambiguous" };

const THOUSANDS: Record<string, string> = { en: ",", ja: ",", es: ".", pt: ".", de: ".", fr: " " };

const SCIENTIFIC = /^(?:\d+(?:\.\d*)?|\.\d+)[eE][+-]?\d+$/;
const SPACED = /^(\d{1,3}(?:[ \u00a0\u202f]\d{3})+)(?:[.,](\d+))?$/;
const groups = (separator: string) => new RegExp(`^\\d{1,3}(?:\\${separator}\\d{3})+$`);

function finite(value: number): ParseResult {
  return Number.isFinite(value) ? { value } : { error: "invalid" };
}

function unsigned(text: string, locale: string | undefined): ParseResult {
  if (SCIENTIFIC.test(text)) return finite(Number(text));
  if (/[ \u00a0\u202f]/.test(text)) {
    const match = SPACED.exec(text);
    if (match === null) return { error: "invalid" };
    const whole = match[1]!.replace(/[ \u00a0\u202f]/g, "");
    return finite(Number(match[2] === undefined ? whole : `${whole}.${match[2]}`));
  }
  if (!/^[\d.,]+$/.test(text) || !/\d/.test(text)) return { error: "invalid" };
  const dots = text.split(".").length - 1;
  const commas = text.split(",").length - 1;
  if (dots > 0 && commas > 0) {
    const decimal = text.lastIndexOf(".") > text.lastIndexOf(",") ? "." : ",";
    const other = decimal === "." ? "," : ".";
    if ((decimal === "." ? dots : commas) !== 1) return { error: "invalid" };
    const at = text.indexOf(decimal);
    const whole = text.slice(0, at);
    const fraction = text.slice(at + 1);
    if (!groups(other).test(whole) || !/^\d+$/.test(fraction)) return { error: "invalid" };
    return finite(Number(`${whole.split(other).join("")}.${fraction}`));
  }
  if (dots === 0 && commas === 0) return finite(Number(text));
  const separator = dots > 0 ? "." : ",";
  if (dots + commas > 1) {
    if (!groups(separator).test(text)) return { error: "invalid" };
    return finite(Number(text.split(separator).join("")));
  }
  const [whole, fraction] = text.split(separator) as [string, string];
  if (fraction === "") return whole === "" ? { error: "invalid" } : finite(Number(whole));
  if (/^[1-9]\d{0,2}$/.test(whole) && /^\d{3}$/.test(fraction)) {
    if (locale === undefined || locale === "") return { error: "ambiguous" };
    if (THOUSANDS[locale] === separator) return finite(Number(whole + fraction));
  }
  return finite(Number(`${whole === "" ? "0" : whole}.${fraction}`));
}

export function parseNumber(input: string, options: { locale?: string } = {}): ParseResult {
  let text = input.trim();
  if (text === "") return { error: "empty" };
  const negative = text.startsWith("-");
  if (text.startsWith("-") || text.startsWith("+")) text = text.slice(1);
  if (text === "") return { error: "invalid" };
  const result = unsigned(text, options.locale);
  if ("error" in result) return result;
  return { value: negative ? -result.value : result.value };
}

export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) return "—";
  if (value === 0) return "0";
  const size = Math.abs(value);
  if (size >= 1e12 || size < 1e-6) {
    const [mantissa, exponent] = value.toExponential(4).split("e") as [string, string];
    return `${mantissa.replace(/\.?0+$/, "")}e${exponent}`;
  }
  const text = value.toPrecision(6);
  return String(Number(text));
}
