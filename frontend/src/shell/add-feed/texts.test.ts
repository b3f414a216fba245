import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import * as texts from "./texts";

describe("the add-feed dialog's texts", () => {
  it.each(["en", "pt", "fr", "de", "ja"] as const)("%s has every Spanish key", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual(keyPaths(texts.es).sort());
  });
});
