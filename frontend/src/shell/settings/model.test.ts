import { describe, expect, it, vi } from "vitest";
import { createTranslator } from "../../i18n";
import type { Layout } from "../../widgets/layout";
import {
  addCatalogUrl,
  type CatalogAddOutcome,
  applyShortcut,
  enabledState,
  installedPluginLabel,
  isCatalogUrl,
  layoutGroups,
  offeredEntries,
  PANES,
  SEARCH_ENTRIES,
  searchSettings,
  stepHighlight,
  withEnabled,
  withSurface,
  withTabDropped,
  withTransparency,
  withUiScale,
  withWidgetDropped,
  memoryLabel,
} from "./model";

const spanish = createTranslator("es", false);
const linux = offeredEntries(SEARCH_ENTRIES, { isMacos: false, isWindows: false, formFactor: "desktop" });
const search = (query: string) => searchSettings(query, linux, (key) => spanish.t(key)).map((hit) => [hit.entry.id, hit.score]);

describe("settings search", () => {
  it.each([
    ["a keyword inside, in capitals", "FOND", [["transparency", 1]]],
    [
      "labels first, then an equal keyword",
      "atajo",
      [
        ["hotkey", 3],
        ["libraryHotkey", 3],
        ["noteHotkey", 3],
        ["syscheck", 2],
      ],
    ],
    ["accents and case ignored on both sides", "PESTAÑAS", [["tabs-widgets", 3]]],
    ["an empty query", "   ", []],
    ["nothing that matches", "zzzz", []],
  ])("%s: %s", (_case, query, expected) => {
    expect(search(query)).toEqual(expected);
  });

  it("lists a hit under its pane's label", () => {
    const [hit] = searchSettings("FOND", linux, (key) => spanish.t(key));
    expect(spanish.t(PANES.find((pane) => pane.id === hit!.entry.pane)!.labelKey)).toBe("Preferencias");
  });

  it.each([
    ["Linux", { isMacos: false, isWindows: false, formFactor: "desktop" }, ["mcp", "syscheck"], ["icloud", "taskbar", "tray-right"]],
    ["Windows", { isMacos: false, isWindows: true, formFactor: "desktop" }, ["taskbar", "mcp"], ["icloud"]],
    ["a phone", { isMacos: false, isWindows: false, formFactor: "mobile" }, ["language"], ["mcp", "syscheck"]],
  ])("offers only the entries of %s", (_name, facts, offered, withheld) => {
    const ids = offeredEntries(SEARCH_ENTRIES, facts).map((e) => e.id);
    for (const id of offered) expect(ids).toContain(id);
    for (const id of withheld) expect(ids).not.toContain(id);
  });

  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [-1, 3, -1, 2],
    [0, 0, 1, -1],
  ] as const)("from %i of %i hits, step %i highlights %i", (current, count, step, expected) => {
    expect(stepHighlight(current, count, step)).toBe(expected);
  });
});

describe("catalog addresses", () => {
  it.each([
    ["https://catalog.example.com/catalog.json", true],
    ["http://127.0.0.1:8123/catalog.json", true],
    ["http://localhost:3000/", true],
    ["http://[::1]:9000/catalog.json", true],
    ["http://example.com/catalog.json", false],
    ["http://localhost.example.com/catalog.json", false],
    ["http://127.0.0.2/catalog.json", false],
    ["ftp://127.0.0.1/catalog.json", false],
    ["file:///home/me/catalog.json", false],
    ["not a url", false],
  ])("%s accepted: %s", (url, accepted) => {
    expect(isCatalogUrl(url)).toBe(accepted);
  });

  const known = ["https://a.example.com/catalog.json"];
  type Check = ((url: string) => Promise<number | null>) | null;
  const answers =
    (count: number | null): Check =>
    async () =>
      count;
  it.each<[string, string, Check, CatalogAddOutcome]>([
    ["blank input", "  ", answers(3), { kind: "blank" }],
    ["plain http elsewhere", "http://example.com/catalog.json", answers(3), { kind: "invalid" }],
    ["an address already listed", " https://a.example.com/catalog.json ", answers(3), { kind: "dup" }],
    ["loopback with a port and entries", "http://127.0.0.1:8123/catalog.json", answers(4), { kind: "ok", url: "http://127.0.0.1:8123/catalog.json", count: 4 }],
    ["no answer", "https://b.example.com/c.json", answers(null), { kind: "unreachable" }],
    ["a failed fetch", "https://b.example.com/c.json", () => Promise.reject(new Error("timeout")), { kind: "unreachable" }],
    ["no valid entries", "https://b.example.com/c.json", answers(0), { kind: "empty" }],
    ["no catalog check here", "https://b.example.com/c.json", null, { kind: "unchecked", url: "https://b.example.com/c.json" }],
  ])("%s", async (_case, text, check, expected) => {
    expect(await addCatalogUrl(text, known, check)).toEqual(expected);
  });
});

describe("shortcut apply", () => {
  function deps(registerFails: string[] = [], storeFails = false) {
    const registered: string[] = [];
    const stored: string[] = [];
    return {
      registered,
      stored,
      deps: {
        register: vi.fn(async (shortcut: string) => {
          registered.push(shortcut);
          if (registerFails.includes(shortcut)) throw new Error("taken");
        }),
        store: vi.fn(async (shortcut: string) => {
          if (storeFails) throw new Error("disk full");
          stored.push(shortcut);
        }),
      },
    };
  }

  it.each([
    ["the same shortcut changes nothing", "ctrl+alt+KeyW", [], false, "same", [], []],
    ["a new one is registered, then stored", "ctrl+alt+KeyK", [], false, "applied", ["ctrl+alt+KeyK"], ["ctrl+alt+KeyK"]],
    ["a refused one keeps the previous registered and stored", "ctrl+alt+KeyK", ["ctrl+alt+KeyK"], false, "failed", ["ctrl+alt+KeyK", "ctrl+alt+KeyW"], []],
    ["an unsaved one goes back to the previous", "ctrl+alt+KeyK", [], true, "failed", ["ctrl+alt+KeyK", "ctrl+alt+KeyW"], []],
    ["a failing re-register is ignored", "ctrl+alt+KeyK", ["ctrl+alt+KeyK", "ctrl+alt+KeyW"], false, "failed", ["ctrl+alt+KeyK", "ctrl+alt+KeyW"], []],
  ] as const)("%s", async (_case, next, refused, storeFails, outcome, registered, stored) => {
    const run = deps([...refused], storeFails);
    expect(await applyShortcut(next, "ctrl+alt+KeyW", run.deps)).toBe(outcome);
    expect(run.registered).toEqual(registered);
    expect(run.stored).toEqual(stored);
  });
});

describe("appearance writes", () => {
  it.each([
    [
      "a surface drops the old opaque flag and the transparency",
      { version: 1, opaque: true, transparency: 0.8 },
      (c: object) => withSurface(c as never, "glass"),
      { version: 1, surface: "glass" },
    ],
    ["the preset transparency is no key", { version: 1, transparency: 0.8 }, (c: object) => withTransparency(c as never, 0.5), { version: 1 }],
    ["a transparency snaps to its step", { version: 1 }, (c: object) => withTransparency(c as never, 0.73), { version: 1, transparency: 0.75 }],
    ["a transparency stays within 0 to 1", { version: 1 }, (c: object) => withTransparency(c as never, 1.4), { version: 1, transparency: 1 }],
    ["text size 1 is no key", { version: 1, uiScale: 1.25 }, (c: object) => withUiScale(c as never, 1), { version: 1 }],
  ])("%s", (_case, before, write, after) => {
    expect(write(before)).toEqual(after);
  });
});

describe("tabs and widgets", () => {
  const modules = [
    { id: "todo", category: "quick" },
    { id: "notes", category: "quick" },
    { id: "timer", category: "quick" },
    { id: "json", category: "dev" },
  ];

  it.each([
    [{}, "all"],
    [{ disabledModules: ["notes"] }, "some"],
    [{ disabledModules: ["todo", "notes", "timer"] }, "none"],
  ] as const)("with %j the quick tab's box reads %s", (layout, state) => {
    expect(enabledState(layout as Layout, ["todo", "notes", "timer"])).toBe(state);
  });

  it("a tab's box turns all its widgets on or off and leaves the others", () => {
    const layout: Layout = { disabledModules: ["notes", "json"] };
    expect(withEnabled(layout, ["todo", "notes", "timer"], true).disabledModules).toEqual(["json"]);
    expect(withEnabled(layout, ["todo", "notes", "timer"], false).disabledModules).toEqual(["notes", "json", "todo", "timer"]);
  });

  it("groups built-in tabs in the saved order, then user tabs, without empty ones", () => {
    const layout: Layout = {
      tabOrder: ["dev", "quick"],
      userTabs: [{ name: "Mine", space: "Dev" }],
      moduleOverrides: { timer: "Mine" },
      hiddenSpaces: ["Dev"],
    };
    const groups = layoutGroups(layout, modules).map((g) => [g.tab, g.widgets.map((m) => m.id), g.hidden]);
    expect(groups).toEqual([
      ["dev", ["json"], true],
      ["quick", ["todo", "notes"], false],
      ["Mine", ["timer"], true],
    ]);
  });

  it.each([
    ["moved down, lands after the target", "todo", "timer", ["notes", "timer", "todo"]],
    ["moved up, lands before the target", "timer", "todo", ["timer", "todo", "notes"]],
  ])("a widget %s", (_case, id, over, order) => {
    expect(withWidgetDropped({}, modules, "quick", id, over).widgetOrder).toEqual({ quick: order });
  });

  it("a widget is not dropped into another tab", () => {
    const layout: Layout = {};
    expect(withWidgetDropped(layout, modules, "quick", "json", "todo")).toBe(layout);
  });

  it("a tab moved down lands after its target", () => {
    expect(withTabDropped({}, "quick", "saved").tabOrder!.slice(0, 4)).toEqual(["calendar", "saved", "quick", "math"]);
  });
});

describe("process memory label", () => {
  it.each([
    [null, "—"],
    [300 * 1024 * 1024, "300 MB"],
    [1023.4 * 1024 * 1024, "1023 MB"],
    [1536 * 1024 * 1024, "1.50 GB"],
  ])("%s bytes read %s", (bytes, label) => {
    expect(memoryLabel(bytes)).toBe(label);
  });
});

describe("installed plugin rows", () => {
  it.each([
    ["a plain name", { name: "Acme", version: "1.2.0" }, "en", { name: "Acme", version: "1.2.0" }],
    ["the interface language's name", { name: { es: "Reloj", en: "Clock" }, version: "1.0.0" }, "en", { name: "Clock", version: "1.0.0" }],
    ["the English name where the language has none", { name: { es: "Reloj", en: "Clock" }, version: "1.0.0" }, "fr", { name: "Clock", version: "1.0.0" }],
    ["the Spanish name where only Spanish is given", { name: { es: "Reloj" }, version: "1.0.0" }, "de", { name: "Reloj", version: "1.0.0" }],
    ["no name at all", { name: { es: "" }, version: "1.0.0" }, "ja", { name: "acme", version: "1.0.0" }],
    ["a blank name", { name: " ", version: "1.0.0" }, "es", { name: "acme", version: "1.0.0" }],
    ["no manifest", null, "es", { name: "acme", version: null }],
  ] as const)("shows %s", (_name, manifest, locale, shown) => {
    expect(installedPluginLabel("acme", manifest, locale)).toEqual(shown);
  });
});
