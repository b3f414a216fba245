import { describe, expect, it } from "vitest";
import { createTranslator, register, type Locale } from "../i18n";
import * as actions from "./actions/texts";
import { texts as markdown } from "./markdown/texts";

// Counts shown to the user take the language's plural forms: one tile is
// "1 action", not "1 actions".
register("actions", actions);
register("markdown", markdown);

describe("counted texts", () => {
  it.each([
    ["en", "actions.countLabel", 1, "1 action"],
    ["en", "actions.countLabel", 3, "3 actions"],
    ["es", "actions.countLabel", 1, "1 acción"],
    ["es", "actions.countLabel", 0, "0 acciones"],
    ["en", "markdown.words", 1, "1 word"],
    ["en", "markdown.words", 0, "0 words"],
    ["es", "markdown.words", 1, "1 palabra"],
    ["fr", "markdown.words", 0, "0 mot"],
    ["de", "markdown.words", 1, "1 Wort"],
    ["pt", "markdown.words", 2, "2 palavras"],
    ["ja", "markdown.words", 1, "1 語"],
  ] as const)("%s %s with %d gives %j", (code, key, count, expected) => {
    expect(createTranslator(code as Locale, false).tn(key, count)).toBe(expected);
  });
});
