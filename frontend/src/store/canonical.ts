// Store values compare by their canonical form: JSON with every object's keys
// sorted, arrays in order, and the word undefined for an absent value.

export type StoreValue = Record<string, unknown>;

export function canonical(value: unknown): string {
  if (value === undefined) return "undefined";
  if (value === null || typeof value !== "object") {
    const text = JSON.stringify(value);
    return text === undefined ? "undefined" : text;
  }
  if (Array.isArray(value)) return `[${value.map((item) => (item === undefined ? "null" : canonical(item))).join(",")}]`;
  const record = value as Record<string, unknown>;
  const members = Object.keys(record)
    .filter((key) => record[key] !== undefined)
    .sort()
    .map((key) => `${JSON.stringify(key)}:${canonical(record[key])}`);
  return `{${members.join(",")}}`;
}

export function sameValue(a: unknown, b: unknown): boolean {
  return a === b || canonical(a) === canonical(b);
}

export function isRecord(value: unknown): value is StoreValue {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// The defaults with a stored object laid over them key by key at the top
// level; anything that is not an object stores nothing.
export function overlay<T extends object>(defaults: T, stored: unknown): T {
  if (!isRecord(stored)) return { ...defaults };
  return { ...defaults, ...stored } as T;
}
