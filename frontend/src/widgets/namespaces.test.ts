import { beforeAll, describe, expect, it } from "vitest";
import { LOCALES, type Locale, type TextTable } from "../i18n";
import { keyPaths } from "../i18n/translator";
import { builtinLazyTexts, builtinTexts } from "./builtins";
import { BUILTIN_TEMPLATES } from "./checklists/model";
import { widgetFolders } from "./folder";

// The bundles of the built widgets, with the number of keys each holds in
// Spanish and English. The alarms' panel texts are its own (its texts test
// keeps its languages together); the other rows are placeholders so far.
const BUILT: Record<string, number> = {
  tasks: 29,
  checklists: 68,
  pomodoro: 17,
  markdown: 14,
  timer: 27,
  calc: 91,
  converter: 18,
  quicklinks: 20,
  devtools: 166,
  fileinfo: 52,
  sysinfo: 52,
  llmquota: 56,
  media: 60,
  games: 2,
  dino: 5,
  snake: 5,
  launcher: 92,
  actions: 72,
  sendto: 101,
};

// Keys a bundle adds of its own: the checklists' built-in templates in the
// interface's language.
const OWN_KEYS: Record<string, string[]> = {
  devtools: ["regex.noWorker"],
  checklists: [
    "builtin.blank.list",
    ...BUILTIN_TEMPLATES.flatMap((template) => [`builtin.${template.key}.name`, ...template.lines.map((_, index) => `builtin.${template.key}.lines.${index}`)]),
  ],
};

const folders = widgetFolders();
const eager = new Map(builtinTexts(folders));
const lazy = new Map(builtinLazyTexts(folders));

const bundles = new Map<string, TextTable | undefined>();

// Every language's chunk of folder texts, loaded once before the cases.
beforeAll(async () => {
  for (const namespace of Object.keys(BUILT)) {
    for (const code of LOCALES) {
      const load = lazy.get(namespace);
      bundles.set(`${namespace}:${code}`, load ? await load(code) : eager.get(namespace)?.[code]);
    }
  }
}, 120_000);

const bundle = (namespace: string, code: Locale) => bundles.get(`${namespace}:${code}`);

describe("the built widgets' bundles", () => {
  it.each(Object.entries(BUILT))("%s holds its %i keys, and every language it brings the same or its name alone", (namespace, count) => {
    const own = OWN_KEYS[namespace] ?? [];
    const spanish = keyPaths(bundle(namespace, "es") ?? {}).sort();
    expect(spanish).toEqual(expect.arrayContaining(own));
    expect(spanish.length - own.length).toBe(count);
    for (const code of LOCALES) {
      const table = bundle(namespace, code);
      if (table === undefined) expect(["es", "en"]).not.toContain(code);
      // A language the widget's texts do not reach yet holds only its name.
      else if (keyPaths(table).length === 1 && !["es", "en"].includes(code)) expect({ code, keys: keyPaths(table) }).toEqual({ code, keys: ["name"] });
      else expect({ code, keys: keyPaths(table).sort() }).toEqual({ code, keys: spanish });
    }
  });
});
