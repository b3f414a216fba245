import { describe, expect, it } from "vitest";
import { keyPaths, type TextTable } from "../../i18n/translator";
import { de, en, es, fr, ja, pt } from "./texts";

const KEYS = ["name", "start", "retry", "over", "hint"];
const GAMES = ["dino", "snake"];
const TABLES = Object.entries({ es, en, pt, fr, de, ja }).flatMap(([code, table]) =>
  GAMES.map((game) => [`${code} ${game}`, table[game] as TextTable] as const),
);

describe("game texts", () => {
  it("each language holds both games and nothing else", () => {
    for (const table of [es, en, pt, fr, de, ja]) expect(Object.keys(table).sort()).toEqual(GAMES);
  });

  it.each(TABLES)("%s holds exactly the listed keys", (_name, table) => {
    expect(typeof table).toBe("object");
    expect(keyPaths(table).sort()).toEqual([...KEYS].sort());
  });
});
