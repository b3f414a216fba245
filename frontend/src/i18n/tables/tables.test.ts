import { afterEach, describe, expect, it } from "vitest";
import { LOCALES, type Locale } from "../languages";
import type { TextTable } from "../text-table";
import { FRAME_TABLES, forgetFrameTables, frameTablesLoaded, loadFrameTables } from "./index";

// Loaders that record the order they were asked in and answer when told.
function recordingLoaders(fail: ReadonlySet<Locale> = new Set()) {
  const asked: Locale[] = [];
  const loaders = Object.fromEntries(
    LOCALES.map((code) => [
      code,
      () => {
        asked.push(code);
        return fail.has(code) ? Promise.reject(new Error(`no ${code}`)) : Promise.resolve<TextTable>({ common: { close: code } });
      },
    ]),
  ) as Record<Locale, () => Promise<TextTable>>;
  return { asked, loaders };
}

afterEach(async () => {
  // The other suites of this worker expect every table loaded.
  forgetFrameTables();
  await Promise.all(LOCALES.map((code) => loadFrameTables(code)));
});

describe("lazy frame tables", () => {
  it.each([
    ["es", ["es"]],
    ["en", ["en"]],
    ["ja", ["ja", "en"]],
  ] as const)("%s loads its chain as far as a lookup reaches, itself first", async (code, chain) => {
    forgetFrameTables();
    const { asked, loaders } = recordingLoaders();
    expect(frameTablesLoaded(code)).toBe(false);
    await loadFrameTables(code, loaders);
    expect(asked).toEqual(chain);
    expect(frameTablesLoaded(code)).toBe(true);
    expect(Object.keys(FRAME_TABLES).sort()).toEqual([...chain].sort());
  });

  it("loads a table once however many parts ask for it", async () => {
    forgetFrameTables();
    const { asked, loaders } = recordingLoaders();
    await Promise.all([loadFrameTables("fr", loaders), loadFrameTables("de", loaders), loadFrameTables("en", loaders), loadFrameTables("es", loaders)]);
    expect(asked.filter((code) => code === "en")).toHaveLength(1);
    expect(asked.filter((code) => code === "es")).toHaveLength(1);
  });

  it("a failed load rejects and the next call tries again", async () => {
    forgetFrameTables();
    const broken = recordingLoaders(new Set(["en"]));
    await expect(loadFrameTables("pt", broken.loaders)).rejects.toThrow("no en");
    expect(frameTablesLoaded("pt")).toBe(false);
    const working = recordingLoaders();
    await loadFrameTables("pt", working.loaders);
    // Only what is still missing is asked for again.
    expect(working.asked).toEqual(["en"]);
    expect(frameTablesLoaded("pt")).toBe(true);
  });
});
