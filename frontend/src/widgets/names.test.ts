import { beforeAll, describe, expect, it } from "vitest";
import { createTranslator, loadRuntimeTables, LOCALES, moduleName } from "../i18n";
import { registry } from ".";
import { WIDGET_NAMES } from "./names";

beforeAll(() => Promise.all(LOCALES.map((code) => loadRuntimeTables(code))), 120_000);

// Every built-in widget's name stands in every language, so a list of them
// never mixes languages.
describe("the built-in widgets' names", () => {
  const builtins = registry.getAll().filter((module) => module.nameKey === `${module.id}.name`);

  it("cover every built-in widget", () => {
    expect(builtins.map((module) => module.id).sort()).toEqual(Object.keys(WIDGET_NAMES).sort());
  });

  it.each(LOCALES.filter((code) => code !== "es" && code !== "en"))("are all in %s", (code) => {
    const { t } = createTranslator(code, false);
    const shown = Object.fromEntries(builtins.map((module) => [module.id, moduleName(module, t)]));
    const expected = Object.fromEntries(builtins.map((module) => [module.id, WIDGET_NAMES[module.id]?.[code]]));
    expect(shown).toEqual(expected);
  });

  it.each([
    ["es", "todo", "Pendientes"],
    ["en", "todo", "To-do"],
    ["en", "clipboard", "Clipboard"],
    ["fr", "clipboard", "Presse-papiers"],
  ] as const)("in %s name %s %j", (code, id, name) => {
    const module = builtins.find((candidate) => candidate.id === id);
    expect(module && moduleName(module, createTranslator(code, false).t)).toBe(name);
  });
});
