import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

const KEYS = ["name", "value", "swap", "copy", "copied", "from", "to", "invalid", "ambiguous", "nothingToCopy"].concat(
  ["length", "mass", "temperature", "volume", "area", "speed", "data", "time"].map((id) => `cat.${id}`),
);

describe("converter texts", () => {
  it.each(Object.entries(texts))("%s holds exactly the listed keys", (_code, table) => {
    expect(keyPaths(table).sort()).toEqual([...KEYS].sort());
  });
});
