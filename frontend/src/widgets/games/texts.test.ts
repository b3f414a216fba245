import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { dinoTexts, snakeTexts } from "./texts";

const KEYS = ["name", "start", "retry", "over", "hint"];

describe("game texts", () => {
  it.each([...Object.entries(dinoTexts), ...Object.entries(snakeTexts)])("%s holds exactly the listed keys", (_code, table) => {
    expect(keyPaths(table).sort()).toEqual([...KEYS].sort());
  });
});
