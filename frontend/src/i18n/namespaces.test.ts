import { describe, expect, it } from "vitest";
import FRAME_KEYS from "./frame-keys.json";
import FRAME_TEXTS from "./frame-texts.json";
import { LOCALES } from "./languages";
import { ALL_TABLES } from "./tables/all.test-support";
import { keyPaths } from "./translator";

// frame-keys.json holds every namespace of the frame with its full key list;
// every language holds exactly those keys, plus the few below.

// Keys this build adds: errors it shows, the notices of settings whose
// service is still to come, and texts of its own views.
const OWN_KEYS: Record<string, string[]> = {
  support: ["mailFailed"],
  reset: ["failed"],
  app: ["openCatalog", "openFailed", "pending", "storeSetAsideToast"],
  settings: [
    "unavailable",
    "mcp.unavailable",
    "mcp.tokenFailed",
    "catalogs.urlUnchecked",
    // The back end's merge refusals, worded here from their codes.
    ...["tomlInvalid", "tomlTableForm", "tomlUnsafeMerge", "jsonUnsafeMerge"].map((key) => `mcp.parseError.${key}`),
    ...[
      "where",
      "unclosedComment",
      "unclosedString",
      "unexpectedEnd",
      "unexpectedCharacter",
      "expectedName",
      "expectedColon",
      "expectedComma",
      "expectedObject",
      "trailingText",
      "tooDeep",
      "nulByte",
      "byteOrderMark",
      "syntax",
    ].map((key) => `mcp.parseError.json.${key}`),
  ],
  update: ["systemPackage"],
  float: ["overlayPreparing", "overlayExit", "overlayFailed", "overlayNeedsCompositor"],
  catalog: [
    "upToDate",
    "installOlder",
    "olderThanInstalled",
    "website",
    "appInstalled",
    "installOpened",
    "installNoBrowser",
    // The plugin store's refusals, worded here from their fixed texts.
    ...[
      "badSignature",
      "signatureFails",
      "badKey",
      "keyMissing",
      "noKey",
      "digest",
      "http",
      "badUrl",
      "otherWidget",
      "otherVersion",
      "badZip",
      "badManifest",
      "noId",
      "zipNoManifest",
      "notFolder",
      "noManifest",
      "pluginsFolder",
      "hostApi",
      "newerApp",
      ...["encoding", "algorithm", "unexpected", "otherKey", "failed"].map((reason) => `reason.${reason}`),
    ].map((key) => `refusal.${key}`),
  ],
  addFeed: ["newTabSpace"],
};

// The keep-awake chip's own namespace.
const OWN_NAMESPACES = ["keepAwake"];

const textOf = (code: (typeof LOCALES)[number], key: string): unknown =>
  key.split(".").reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], ALL_TABLES[code]);

const keysOf = (code: (typeof LOCALES)[number], namespace: string) =>
  keyPaths(ALL_TABLES[code])
    .filter((key) => key.startsWith(`${namespace}.`))
    .map((key) => key.slice(namespace.length + 1))
    .sort();

describe("the frame's namespaces", () => {
  it.each(Object.entries(FRAME_KEYS))("%s holds its listed keys in every language", (namespace, listed) => {
    const expected = [...listed, ...(OWN_KEYS[namespace] ?? [])].sort();
    for (const code of LOCALES) {
      const held = keysOf(code, namespace);
      expect({ code, missing: expected.filter((key) => !held.includes(key)), unlisted: held.filter((key) => !expected.includes(key)) }).toEqual({
        code,
        missing: [],
        unlisted: [],
      });
    }
  });

  it("holds no namespace but the listed ones and its own", () => {
    const known = new Set([...Object.keys(FRAME_KEYS), ...OWN_NAMESPACES]);
    for (const code of LOCALES)
      expect({ code, unknown: Object.keys(ALL_TABLES[code]).filter((namespace) => !known.has(namespace)) }).toEqual({ code, unknown: [] });
  });
});

// Where a fixed text is shown otherwise on purpose: how to get the shown
// text from the fixed one.
const SHOWN_OTHERWISE: Record<string, (fixed: string) => string> = {
  // The fullwidth plus (U+FF0B) is missing from many Linux fonts: the choice
  // carries the icon set's plus instead of a sign of its own.
  "addFeed.newTab": (fixed) => fixed.replace(/^\uFF0B /u, ""),
};

// frame-texts.json holds the texts fixed for some keys: the Spanish one, and
// the English one where it is fixed too.
describe("the frame's fixed texts", () => {
  it.each(Object.entries(FRAME_TEXTS))("%s", (key, texts: { es: string; en?: string }) => {
    const shown = SHOWN_OTHERWISE[key] ?? ((fixed: string) => fixed);
    expect(textOf("es", key)).toBe(shown(texts.es));
    if (texts.en !== undefined) expect(textOf("en", key)).toBe(shown(texts.en));
  });
});
