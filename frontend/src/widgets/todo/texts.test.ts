import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

describe("the to-do list's texts", () => {
  it("Spanish and English hold the same keys, none blank", () => {
    expect(keyPaths(texts.en).sort()).toEqual(keyPaths(texts.es).sort());
    const values = (table: unknown): unknown[] => (typeof table === "object" && table !== null ? Object.values(table).flatMap(values) : [table]);
    expect([...values(texts.es), ...values(texts.en)].filter((value) => typeof value !== "string" || value.trim() === "")).toEqual([]);
  });
});
