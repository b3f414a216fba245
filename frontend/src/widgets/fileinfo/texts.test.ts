import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

describe("the file-information panel's texts", () => {
  it.each(["en", "pt", "fr", "de", "ja"] as const)("%s holds the same keys as Spanish", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual(keyPaths(texts.es).sort());
  });
});
