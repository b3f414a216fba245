import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import * as texts from "./texts";

describe("the add-feed dialog's texts", () => {
  it.each(["en", "pt", "fr", "de", "ja"] as const)("%s has every Spanish key", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual(keyPaths(texts.es).sort());
  });

  // The fullwidth plus (U+FF0B) is missing from many Linux fonts; the new-tab
  // choice leaves the sign to the dialog's icon.
  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s names the new tab without a sign of its own", (code) => {
    expect(texts[code].newTab).not.toMatch(/^[\uFF0B+]/u);
  });
});
