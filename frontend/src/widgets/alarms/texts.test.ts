import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

// Every language carries the keys of the Spanish bundle, no more and no less.
describe("the alarms' texts", () => {
  const spanish = keyPaths(texts.es).sort();

  it.each(["en", "pt", "fr", "de", "ja"] as const)("%s holds the same keys as es", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual(spanish);
  });

  it("holds the keys the agenda entries and the preview use", () => {
    expect(spanish).toEqual(expect.arrayContaining(["followUpNote", "followUpNoteRound", "preNote", "ringingNoLabel"]));
  });
});
