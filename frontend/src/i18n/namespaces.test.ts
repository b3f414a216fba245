import { describe, expect, it } from "vitest";
import { LOCALES } from "./languages";
import { ALL_TABLES } from "./tables/all.test-support";
import { keyPaths } from "./translator";

// The frame's namespaces of the features this build has, with the number of
// keys each holds in every language.
const BUILT: Record<string, number> = {
  common: 8,
  about: 21,
  update: 10,
  notices: 9,
  runtimeError: 2,
  appCrash: 3,
  crash: 10,
  support: 4,
  reset: 8,
  apoyo: 4,
  shortcuts: 19,
  app: 174,
  tabs: 17,
  tabTips: 4,
  spaces: 5,
  settings: 312,
  alert: 27,
  command: 27,
  deeplink: 3,
  onboarding: 89,
  tour: 13,
  coach: 3,
  terms: 9,
  usage: 10,
  schedule: 2,
  privateSession: 10,
  widgetWindow: 5,
  widgetInfo: 35,
  profiles: 13,
  notifCenter: 41,
  float: 8,
};

// Keys this build adds to them: errors it shows and the notices of the
// settings whose service is still to come.
const OWN_KEYS: Record<string, string[]> = {
  support: ["mailFailed"],
  reset: ["failed"],
  app: ["openCatalog", "openFailed", "pending", "storeSetAsideToast"],
  settings: ["unavailable", "mcp.unavailable", "mcp.tokenFailed", "catalogs.urlUnchecked"],
};

// Namespaces of features still to come (they arrive with them), and the
// keep-awake chip's own.
const TO_COME = ["ics", "addFeed", "catalog", "dictation"];
const OWN_NAMESPACES = ["keepAwake"];

const keysOf = (code: (typeof LOCALES)[number], namespace: string) =>
  keyPaths(ALL_TABLES[code])
    .filter((key) => key.startsWith(`${namespace}.`))
    .map((key) => key.slice(namespace.length + 1));

describe("the frame's namespaces", () => {
  it.each(Object.entries(BUILT))("%s holds its %i keys in every language", (namespace, count) => {
    const own = OWN_KEYS[namespace] ?? [];
    const spanish = keysOf("es", namespace).sort();
    expect(spanish).toEqual(expect.arrayContaining(own));
    expect(spanish.length - own.length).toBe(count);
    for (const code of LOCALES) expect({ code, keys: keysOf(code, namespace).sort() }).toEqual({ code, keys: spanish });
  });

  it("holds no namespace but those of built features, features to come and its own", () => {
    const known = new Set([...Object.keys(BUILT), ...TO_COME, ...OWN_NAMESPACES]);
    for (const code of LOCALES)
      expect({ code, unknown: Object.keys(ALL_TABLES[code]).filter((namespace) => !known.has(namespace)) }).toEqual({ code, unknown: [] });
  });
});
