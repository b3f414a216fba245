import { describe, expect, it } from "vitest";
import { widgetEntry } from "./catalog.test-support";
import { readCatalog, type CatalogItem } from "../../widgets/catalog-model";
import { buildRows, rowShownUnder, startStatus, statusCounts, type BuiltinModule, type CatalogStatus, type Row, type RowFacts } from "./rows";

const widget = widgetEntry;
const app = (id: string) => ({ kind: "app", id, name: id, bundleId: `org.${id}`, platforms: [{ os: "linux", installerUrl: `https://x.example/${id}` }] });
const items = (entries: unknown[]): CatalogItem[] => readCatalog({ version: 2, items: entries }, "es", "https://x.example/catalog.json").items;
const icon = () => null;
const module = (id: string): BuiltinModule => ({ id, name: id, icon, tags: ["system"] });

describe("catalog rows", () => {
  it("lists the disabled built-ins that no widget row offers, after widgets and applications", () => {
    const official = items([app("keepass"), widget("notes"), widget("mobile-only", { platforms: ["mobile"] })]);
    const rows = buildRows(official, [], [module("notes"), module("clock"), module("mobile-only"), module("timer")], ["notes", "clock", "mobile-only"]);
    expect(rows.map((row) => `${row.kind}:${row.item.id}`)).toEqual(["widget:notes", "app:keepass", "builtin:clock", "builtin:mobile-only"]);
  });

  const facts: RowFacts = {
    installed: new Map([
      ["old", "0.9.0"],
      ["fresh", "1.0.0"],
      ["later", "1.0.0"],
    ]),
    installedAtOpen: new Set(["old", "fresh"]),
    appsInstalled: new Set(["keepass"]),
    seen: ["old", "fresh", "later", "keepass", "absent", "clock"],
    running: "0.309.0",
  };
  const rows = buildRows(
    items([widget("old"), widget("fresh"), widget("later"), widget("absent"), widget("unseen"), app("keepass"), app("gimp")]),
    [],
    [module("clock")],
    ["clock"],
  );
  const byId = (id: string): Row => rows.find((row) => row.item.id === id)!;

  // Which statuses show each row: o = shown.
  const table: [string, string][] = [
    // id        all new upd notI inst
    ["old", "o . o . o"],
    ["fresh", "o . . . o"],
    ["later", "o . . o o"], // installed during this visit
    ["absent", "o . . o ."],
    ["unseen", "o o . o ."],
    ["keepass", "o . . . o"], // app_status says installed
    ["gimp", "o o . o ."],
    ["clock", "o . . o ."], // a disabled built-in
  ];
  const order: CatalogStatus[] = ["all", "new", "updatable", "notInstalled", "installed"];
  it.each(table)("shows %s under the statuses %s", (id, marks) => {
    const shown = order.map((status) => (rowShownUnder(status, byId(id), facts) ? "o" : ".")).join(" ");
    expect(shown).toBe(marks);
  });

  it("counts every row kind, installed widgets and applications, and only widget updates", () => {
    expect(statusCounts(rows, facts)).toEqual({ all: 8, new: 2, updatable: 1, notInstalled: 4, installed: 4 });
    expect(statusCounts(rows, { ...facts, seen: undefined }).new).toBe(0);
  });

  it.each([
    ["nothing installed as the view opened", { ...facts, installedAtOpen: new Set<string>(), appsInstalled: new Set<string>() }, "all"],
    ["an installed application", { ...facts, installedAtOpen: new Set<string>() }, "notInstalled"],
    ["a widget installed at the opening", { ...facts, appsInstalled: new Set<string>() }, "notInstalled"],
  ] as const)("starts on the right status with %s", (_name, given, expected) => {
    expect(startStatus(rows, given)).toBe(expected);
  });
});
