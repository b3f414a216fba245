import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

// The bundle's full key list, the same in every language.
const KEYS = [
  "name",
  "openFailed",
  "searchPlaceholder",
  "add",
  ...["title", "hint", "cta"].map((k) => `empty.${k}`),
  ...["noResults", "favorite", "removeFavorite", "copyUrl", "edit", "delete", "urlPlaceholder", "titlePlaceholder", "notePlaceholder"],
  ...["label", "recent", "used", "alpha"].map((k) => `sort.${k}`),
];

describe("the saved links' texts", () => {
  it("lists 20 keys", () => expect(new Set(KEYS).size).toBe(20));

  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS].sort());
  });
});
