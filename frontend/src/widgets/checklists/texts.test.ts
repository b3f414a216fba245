import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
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

describe("the checklists' texts", () => {
  it("lists 68 keys", () => expect(new Set(KEYS).size).toBe(68));

  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS].sort());
  });
});
