import { describe, expect, it } from "vitest";
import { menuSize, menuTheme, opensSubmenu, parseEntries, pickable } from "./model";

const entries = parseEntries(
  JSON.stringify([
    {
      key: "sort",
      label: "Ordenar",
      submenu: [
        { key: "name", label: "Nombre" },
        { key: "date", label: "Fecha", disabled: true },
      ],
    },
    "separator",
    { key: "remove", label: "Quitar", danger: true },
    { key: "off", label: "Apagado", disabled: true },
  ]),
);

describe("rail menu model", () => {
  it.each([
    ["a top-level entry", ["remove"], true],
    ["an entry inside a submenu", ["sort", "name"], true],
    ["an entry with a submenu", ["sort"], false],
    ["a disabled entry", ["off"], false],
    ["a disabled entry inside a submenu", ["sort", "date"], false],
    ["a missing key", ["nothing"], false],
    ["an empty path", [], false],
  ])("picking %s runs: %s", (_name, path, expected) => {
    expect(pickable(entries, path as string[])).toBe(expected);
  });

  it.each([
    ["not JSON", "{", []],
    ["not a list", '{"key":"a","label":"A"}', []],
    ["malformed entries are dropped", '["separator", {"key": 1, "label": "x"}, {"key": "a", "label": "A"}]', ["separator", { key: "a", label: "A" }]],
  ])("parses %s", (_name, text, expected) => {
    expect(parseEntries(text as string)).toEqual(expected);
  });

  it.each([
    ["its own path", ["sort"], ["sort"], true],
    ["a path inside it", ["sort", "by"], ["sort"], true],
    ["a sibling whose key it begins", ["sorting"], ["sort"], false],
    ["a sibling whose key begins it", ["sort"], ["sorting"], false],
    ["a deeper submenu of another", ["a", "bc"], ["a", "b"], false],
    ["nothing open", [], ["sort"], false],
  ])("a submenu is open for %s", (_name, open, path, expected) => {
    expect(opensSubmenu(open as string[], path as string[])).toBe(expected);
  });

  it("treats every theme but dark as light", () => {
    expect(menuTheme("dark")).toBe("dark");
    expect(menuTheme("Dark")).toBe("light");
    expect(menuTheme("")).toBe("light");
  });

  it("measures the larger of box and scroll size, rounded up, with the inset", () => {
    expect(menuSize({ width: 180.2, height: 96, scrollWidth: 181, scrollHeight: 120.5 })).toEqual({ width: 193, height: 133 });
  });
});
