import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

// The bundle's full key list, the same in both languages.
const KEYS = [
  "name",
  "drop",
  ...["resizeAria", "resizeTitle"].map((k) => `col.${k}`),
  ...["clearTitle", "clearAria", "textNotNumber", "skipsLookalikes.one", "skipsLookalikes.other"].map((k) => `cell.${k}`),
  ...["cycle", "unknownSheet", "unknownFunc", "notANumber", "emptyRange", "notFinite", "syntax", "syntaxAt"].map((k) => `err.${k}`),
  ...["operators", "functions", "done"].map((k) => `pad.${k}`),
  ...["usage", "fill", "refInsert"].map((k) => `hint.${k}`),
  ...["skippedTitle", "skipped.one", "skipped.other"].map((k) => `agg.${k}`),
  ...["groupAria", "editAria", "copyTitle", "copyAria", "placeholder"].map((k) => `formula.${k}`),
  ...[
    "pasteSpecialTitle",
    "pasteSpecialAria",
    "csvTitle",
    "csvAria",
    "saveTitle",
    "saveAria",
    "clearTitle",
    "clearAria",
    "fmtTitle",
    "fmtAria",
    "colSumTitle",
  ].map((k) => `tools.${k}`),
  ...["plain", "thousands", "currency"].map((k) => `fmt.${k}`),
  ...["groupAria", "undoTitle", "undoAria", "redoTitle", "redoAria"].map((k) => `history.${k}`),
  ...["groupAria", "placeholder", "copyTitle", "copy", "copied", "applyTitle", "apply"].map((k) => `csv.${k}`),
  ...["groupAria", "renameAria", "activeTitle", "duplicateAria", "duplicateTitle", "deleteAria", "deleteTitle", "addTitle"].map((k) => `sheets.${k}`),
  ...["groupAria", "copyAllTitle", "copyAllAria", "pasteTitle", "pasteAria"].map((k) => `header.${k}`),
  ...[
    "saved",
    "emptySheet",
    "saveFailed",
    "dropCsv",
    "readFailed",
    "copyFailed",
    "nothingToCopy",
    "cellCopied",
    "selectionCopied",
    "filledDown",
    "filledRight",
    "clipboardReadFailed",
    "clipboardEmpty",
    "pasted",
    "pastedClipped",
    "nothingToApply",
    "replaced",
    "replacedClipped",
    "sheetCleared",
    "sheetDeleted",
    "maxSheets",
  ].map((k) => `toast.${k}`),
];

describe("the spreadsheet's texts", () => {
  it("lists 91 keys", () => expect(new Set(KEYS).size).toBe(91));

  it.each(["es", "en"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS].sort());
  });
});
