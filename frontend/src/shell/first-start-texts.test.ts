import { describe, expect, it } from "vitest";
import { createTranslator, LOCALES } from "../i18n";
import { FRAME_TABLES } from "../i18n/tables";

// The first-start surfaces' keys with the Spanish and English texts they are
// specified with; the other languages must hold a text of their own for each.
const TEXTS: [string, string, string][] = [
  ["deeplink.dead", "Ese link no corresponde a ninguna acción de Trovane.", "That link doesn't match any Trovane action."],
  ["deeplink.failed", "Ese link no se pudo completar. El detalle quedó en el log.", "That link couldn't be completed. Details are in the log."],
  ["deeplink.busy", "Ya tenés un timer andando: el link no lo pisa.", "A timer is already running — the link won't override it."],
];

function lookup(table: unknown, key: string): unknown {
  return key.split(".").reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], table);
}

describe("first-start texts", () => {
  it.each(TEXTS)("%s reads as specified in Spanish and English", (key, es, en) => {
    expect(createTranslator("es", false).t(key)).toBe(es);
    expect(createTranslator("en", false).t(key)).toBe(en);
  });

  it("every language has each key", () => {
    for (const code of LOCALES) {
      const missing = TEXTS.map(([key]) => key).filter((key) => typeof lookup(FRAME_TABLES[code], key) !== "string");
      expect(missing, code).toEqual([]);
    }
  });
});
