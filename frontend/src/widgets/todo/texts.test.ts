import { describe, expect, it } from "vitest";
import { LOCALES } from "../../i18n";
import { keyPaths } from "../../i18n/translator";
import * as texts from "./texts";

// The to-do list speaks every language whole: its status beside the tasks'
// never falls back to English alone.
describe("the to-do list's texts", () => {
  const values = (table: unknown): unknown[] => (typeof table === "object" && table !== null ? Object.values(table).flatMap(values) : [table]);

  it.each(LOCALES)("%s holds the Spanish keys, none blank", (code) => {
    const table = texts[code];
    expect(keyPaths(table).sort()).toEqual(keyPaths(texts.es).sort());
    expect(values(table).filter((value) => typeof value !== "string" || value.trim() === "")).toEqual([]);
  });
});
