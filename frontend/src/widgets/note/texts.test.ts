import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import * as texts from "./texts";

// Every language carries the keys of the Spanish bundle, no more and no less.
describe("the note widget's texts", () => {
  const spanish = keyPaths(texts.es).sort();

  it.each(["en", "pt", "fr", "de", "ja"] as const)("%s holds the same keys as es", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual(spanish);
  });
});
