import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

// The bundle's full key list, the same in every language.
const KEYS = [
  "name",
  "newTaskPlaceholder",
  "add",
  ...["title", "hint", "cta"].map((k) => `empty.${k}`),
  ...["to", "other", "15m", "1h", "3h", "tomorrow", "monday"].map((k) => `at.snooze.${k}`),
  ...["overdue", "set", "edit", "clear"].map((k) => `at.${k}`),
  ...["pending.one", "pending.other", "clearDone.one", "clearDone.other"],
  ...["noPending", "hideCompleted", "alertTitle", "markUrgent", "removeUrgent", "edit", "editHint", "delete"],
];

describe("the task list's texts", () => {
  it("lists 29 keys", () => expect(new Set(KEYS).size).toBe(29));

  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS].sort());
  });
});
