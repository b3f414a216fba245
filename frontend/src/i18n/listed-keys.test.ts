import { describe, expect, it } from "vitest";
import { LOCALES } from "./languages";
import { ALL_TABLES as FRAME_TABLES } from "./tables/all.test-support";
import { keyPaths } from "./translator";

// Namespaces whose key lists are fixed in full: every language holds exactly these.
const LISTED: Record<string, string[]> = {
  "settings.nav": ["catalog", "layout", "launcher", "prefs", "advanced", "app"],
  "settings.mcp": [
    "title",
    "toggle",
    "hint",
    "unavailable",
    "tokenFailed",
    "running",
    "notRunning",
    "connectHint",
    "copy",
    "copied",
    "configHint",
    "copyConfig",
    "configPathHint",
    "connectTitle",
    "connectIntro",
    "client",
    "clientPath",
    "connect",
    "connecting",
    "connected",
    "connectFailed",
    "whyClaudeCode",
    "whyClaudeDesktop",
    "notInstalledHint",
    "regen",
    "regenHint",
    "toolsHint",
    "allowAnyHost",
    "allowAnyHostHint",
    "widgets",
    "widgetsHint",
    "optIn",
    "noWidgets",
    "notifySource",
    "parseError.copyOnly",
    "parseError.invalidJson",
    "parseError.notObject",
    "parseError.serversNotObject",
    "parseError.tomlMultiline",
  ],
  usage: ["title", "enable", "hint", "totalOpens", "topWidget", "activeDays", "none", "clear", "confirmClear", "cleared"],
  terms: ["value", "valueOld", "notAccepted", "view", "hide", "contact", "online", "viewAccepted", "privacy"],
  support: ["title", "hint", "reportProblem", "requestFeature", "mailFailed"],
  reset: ["title", "hint", "button", "warn1", "continue", "warn2", "confirm", "working", "failed"],
  command: [
    "title",
    "placeholder",
    "empty",
    "groupDisabled",
    "groupCatalog",
    "groupRecent",
    "groupAll",
    "groupFloat",
    "groupCreate",
    "groupMove",
    "enable",
    "view",
    "run",
    "launch",
    "launchTitle",
    "launchPlaceholder",
    "addTitle",
    "addPlaceholder",
    "addBrowseCatalog",
    "verb.configure",
    "verb.info",
    "verb.move",
    "add.float",
    "add.create",
    "add.move",
    "add.enable",
    "add.view",
  ],
  shortcuts: [
    "title",
    "menu",
    "menuHint",
    "popover",
    "library",
    "search",
    "tabs",
    "spaces",
    "settings",
    "undo",
    "hide",
    "esc",
    "sheet",
    "keys.search",
    "keys.tabs",
    "keys.spaces",
    "keys.settings",
    "keys.undo",
    "keys.hide",
  ],
  schedule: ["failed", "failedTitle"],
};

describe("listed namespaces", () => {
  it.each(Object.entries(LISTED))("%s holds its listed keys in every language", (namespace, keys) => {
    for (const code of LOCALES) {
      const held = keyPaths(FRAME_TABLES[code])
        .filter((key) => key.startsWith(`${namespace}.`))
        .map((key) => key.slice(namespace.length + 1));
      expect({ code, keys: held.sort() }).toEqual({ code, keys: [...keys].sort() });
    }
  });

  it("keeps the shortcuts' chords the same in every language", () => {
    for (const code of LOCALES) expect((FRAME_TABLES[code].shortcuts as { keys: unknown }).keys).toEqual((FRAME_TABLES.es.shortcuts as { keys: unknown }).keys);
  });
});
