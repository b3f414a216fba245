import { afterAll, describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { createTranslator, register } from "../../i18n";
import { BLANK_NAME, BUILTIN_TEMPLATES, translatedTemplates } from "./model";
import { texts } from "./texts";

// The bundle's full key list, the same in every language.
const KEYS = [
  ...["name", "activeList", "newFromTemplate", "newOption", "myTemplates", "deleteListTitle", "deleteListAria", "listNameAria"],
  ...["addPlaceholder", "addItem", "addSection", "copied", "copyMarkdown", "saveTemplateTitle", "saved", "saveTemplate"],
  ...["resetTitle", "reset", "edit", "moveUp", "moveDown", "delete", "editLocked"],
  ...["title", "hint", "cta"].map((k) => `empty.${k}`),
  ...["manage", "remove"].map((k) => `templates.${k}`),
  ...["add", "edit", "remove", "locked", "placeholder", "save", "cancel", "done"].map((k) => `chip.${k}`),
  ...[
    "button",
    "title",
    "tooltip",
    "lead.one",
    "lead.many",
    "tomorrow",
    "today",
    "whatItDoes",
    "createList",
    "againToday",
    "confirmAgain",
    "checking",
    "checkFailed",
    "crashed",
    "alarmsMissing",
    "alarmsOff",
    "privateSession",
    "working",
    "cancel",
    "okOne",
    "okMany",
    "failed",
    "close",
  ].map((k) => `apply.${k}`),
  ...["button", "tooltip", "working", "removedOne", "removedMany", "alreadyRang", "kept"].map((k) => `undo.${k}`),
  ...["kept", "anyway"].map((k) => `deleteMsg.${k}`),
];

// The built-in templates' names and lines, in the interface's language.
const TEMPLATE_KEYS = [
  "builtin.blank.list",
  ...BUILTIN_TEMPLATES.flatMap((template) => [`builtin.${template.key}.name`, ...template.lines.map((_, index) => `builtin.${template.key}.lines.${index}`)]),
];

describe("the checklists' texts", () => {
  it("lists 68 keys", () => expect(new Set(KEYS).size).toBe(68));

  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS, ...TEMPLATE_KEYS].sort());
  });
});

describe("the built-in templates in the interface's language", () => {
  const unregister = register("checklists", texts);
  afterAll(unregister);

  it("Spanish gives the source templates unchanged", () => {
    const { t } = createTranslator("es", false);
    expect(translatedTemplates(t)).toEqual({ builtins: BUILTIN_TEMPLATES, blankName: BLANK_NAME });
  });

  it.each(["en", "pt", "fr", "de", "ja"] as const)("%s translates every name and line and keeps keys, kinds and links", (code) => {
    const { t } = createTranslator(code, false);
    const { builtins, blankName } = translatedTemplates(t);
    expect(blankName).not.toBe(BLANK_NAME);
    builtins.forEach((template, at) => {
      const source = BUILTIN_TEMPLATES[at]!;
      expect(template.key).toBe(source.key);
      expect(template.lines.map(({ kind, link }) => ({ kind, link }))).toEqual(source.lines.map(({ kind, link }) => ({ kind, link })));
      for (const text of [template.name, ...template.lines.map((line) => line.text)]) expect(text).not.toMatch(/^checklists\./);
    });
    expect(builtins.find((template) => template.key === "deploy")!.name).not.toBe("Deploy a producción");
  });
});
