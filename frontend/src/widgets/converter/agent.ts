import { CATEGORIES, CATEGORY_IDS, categoryById, categoryOfUnits, convert, formatNumber, isKnownUnit, normaliseUnit, parseNumber, unitsOf } from "./model";

// The conversion the assistant asks for; errors are English, for the assistant.

export interface Conversion {
  value: number;
  from: string;
  to: string;
  category: string;
  result: number;
  formatted: string;
}

export const UNIT_LIST = CATEGORIES.map((category) => `${category.id}: ${unitsOf(category.id).join(", ")}`).join(" | ");

function readValue(value: unknown): number {
  if (typeof value === "string") {
    const read = parseNumber(value);
    if ("value" in read) return read.value;
    if (read.error === "ambiguous") throw new Error(`'value' ${JSON.stringify(value)} is ambiguous (thousands or decimals?). Pass a JSON number.`);
    throw new Error(`'value' must be a finite number, got ${JSON.stringify(value)}.`);
  }
  if (typeof value !== "number" || !Number.isFinite(value)) throw new Error(`'value' must be a finite number, got ${JSON.stringify(value ?? null)}.`);
  return value;
}

const unitText = (unit: unknown): string => (typeof unit === "string" ? normaliseUnit(unit.trim()) : typeof unit === "number" ? String(unit) : "");

export function convertForAgent(input: Record<string, unknown>): Conversion {
  const value = readValue(input.value);
  const from = unitText(input.from);
  const to = unitText(input.to);
  if (from === "" || to === "") throw new Error("Both 'from' and 'to' unit symbols are required.");
  let category: string;
  const asked = input.category;
  if (asked !== undefined && asked !== null && asked !== "") {
    const name = String(asked).trim();
    if (!CATEGORY_IDS.includes(name)) throw new Error(`Unknown category "${name}". Available: ${CATEGORY_IDS.join(", ")}.`);
    const known = unitsOf(name);
    const outside = [from, to].filter((unit, index, all) => !known.includes(unit) && all.indexOf(unit) === index);
    if (outside.length === 1) throw new Error(`"${outside[0]}" is not a unit of "${name}". Units: ${known.join(", ")}.`);
    if (outside.length === 2) throw new Error(`"${outside[0]}" and "${outside[1]}" are not a unit of "${name}". Units: ${known.join(", ")}.`);
    category = categoryById(name).id;
  } else {
    const unknown = [from, to].filter((unit, index, all) => !isKnownUnit(unit) && all.indexOf(unit) === index);
    if (unknown.length > 0) throw new Error(`Unknown unit ${unknown.map((unit) => `"${unit}"`).join(" and ")}. Valid units per category: ${UNIT_LIST}.`);
    const found = categoryOfUnits(from, to);
    if (found === null) {
      throw new Error(
        `No single category has both "${from}" and "${to}" — they may belong to different kinds of quantity (you cannot convert length to mass). Valid units per category: ${UNIT_LIST}.`,
      );
    }
    category = found.id;
  }
  const result = convert(category, value, from, to);
  if (!Number.isFinite(result)) throw new Error(`${value} ${from} in "${to}" is out of range: the result is beyond ±1.8e308. Use a smaller value.`);
  return { value, from, to, category, result, formatted: formatNumber(result) };
}
