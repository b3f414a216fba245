import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

const KEYS = [
  "name",
  "work",
  "short",
  "long",
  "start",
  "pause",
  "skip",
  "reset",
  "settings",
  "cycles",
  "notifyWork",
  "notifyBreak",
  "today",
  "todayCount.one",
  "todayCount.other",
  "restHint",
  "showInTray",
];

describe("pomodoro texts", () => {
  it.each(Object.entries(texts))("%s holds exactly the listed keys", (_code, table) => {
    expect(keyPaths(table).sort()).toEqual([...KEYS].sort());
  });
});
