import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

const KEYS = [
  "name",
  "placeholder",
  "edit",
  "split",
  "preview",
  "copy",
  "copyMore",
  "copyMarkdown",
  "copyRich",
  "copyPlain",
  "copyCode",
  "words.one",
  "words.other",
  "previewEmpty",
];

describe("markdown texts", () => {
  it.each(Object.entries(texts))("%s holds exactly the listed keys", (_code, table) => {
    expect(keyPaths(table).sort()).toEqual([...KEYS].sort());
  });
});
