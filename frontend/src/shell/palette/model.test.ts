import { describe, expect, it, vi } from "vitest";
import type { WidgetModule } from "../../widgets/types";
import {
  buildList,
  catalogFetcher,
  headerBefore,
  paletteItems,
  pickOrLaunch,
  rankItems,
  rowAction,
  scoreItem,
  VERB_WORDS,
  type ItemContext,
  type PaletteItem,
} from "./model";

const collator = new Intl.Collator("en");
const Icon = () => null;

function mod(id: string, extra: Partial<WidgetModule> = {}): WidgetModule {
  return { id, name: id[0]!.toUpperCase() + id.slice(1), icon: Icon, category: "productivity", Component: Icon, ...extra };
}

const context = (modules: WidgetModule[], extra: Partial<ItemContext> = {}): ItemContext => ({
  modules,
  layout: {},
  t: (key, values) => (values ? `${key}:${JSON.stringify(values)}` : key),
  displayName: (m) => m.name,
  actions: [],
  runVerb: () => undefined,
  floatsPossible: true,
  catalog: [],
  ...extra,
});

describe("scoring", () => {
  const item: PaletteItem = {
    id: "pomodoro",
    name: "Pomodoro",
    altNames: ["Temporizador", "pomodoro"],
    keywords: ["focus timer", "tomate"],
    tags: ["productividad"],
    spaceLabel: "Productivity",
  };
  it.each([
    ["pomo", 3],
    ["modo", 2],
    ["tempo", 2],
    ["focus", 2],
    ["rizador", 1],
    ["timer", 1],
    ["ductiv", 1],
    ["product", 1],
    ["PÓMO", 3],
    ["zzz", null],
  ])("%s scores %s", (q, score) => {
    expect(
      scoreItem(
        item,
        q
          .toLowerCase()
          .normalize("NFD")
          .replace(/[\u0300-\u036f]/g, ""),
      ),
    ).toBe(score);
  });

  it.each([
    ["a", "a-b and more", 0],
    ["a", "apple pie", null],
    ["calc", "a calculator", null],
    ["calcu", "a calculator", 0],
    ["pie", "apple pie", 0],
  ])("description word start: %s in %s", (q, description, score) => {
    expect(scoreItem({ id: "x", name: "Zed", description }, q)).toBe(score);
  });

  const verb = (widget: string): PaletteItem => ({
    id: `verb:configure:${widget}`,
    name: `Configure ${widget}`,
    onlyWhenTyping: true,
    verb: { words: VERB_WORDS.configure, targets: [widget, "Math Sheet"] },
  });
  it.each([
    ["conf", 2],
    ["c", null],
    ["conf tas", 3],
    ["tas conf", 3],
    ["conf sheet", 3],
    ["conf zz", null],
    ["ajus mat", 3],
  ])("verb %s scores %s", (q, score) => {
    expect(scoreItem(verb("Tasks"), q)).toBe(score);
  });

  it("puts a configure verb with a name prefix ahead of items merely containing the word", () => {
    const items: PaletteItem[] = [{ id: "a", name: "Config viewer" }, { id: "b", name: "Reconf tasker" }, verb("Tasks")];
    expect(rankItems(items, "conf tas", collator).map((i) => i.id)).toEqual(["verb:configure:Tasks", "b"]);
  });

  it("orders by score, then typed-only items last, then by name", () => {
    const items: PaletteItem[] = [
      { id: "z", name: "Notes zone" },
      { id: "v", name: "Notes", onlyWhenTyping: true },
      { id: "b", name: "notes" },
      { id: "c", name: "My notes" },
    ];
    expect(rankItems(items, "notes", collator).map((i) => i.id)).toEqual(["b", "z", "v", "c"]);
  });
});

describe("building the list", () => {
  const items = ["alpha", "beta", "gamma", "delta", "eps", "zeta", "eta"].map((id) => ({ id, name: id }));
  const base = { mode: "jump" as const, extras: [], query: "", collator };

  it("groups up to five existing recents, skipping unknown ids", () => {
    const list = buildList({ ...base, main: items, recent: ["gone", "eta", "beta", "alpha", "zeta", "gamma", "delta"] });
    expect(list.slice(0, 5).map((i) => [i.id, i.group])).toEqual([
      ["eta", "recent"],
      ["beta", "recent"],
      ["alpha", "recent"],
      ["zeta", "recent"],
      ["gamma", "recent"],
    ]);
    expect(list.slice(5).map((i) => [i.id, i.group])).toEqual([
      ["delta", "all"],
      ["eps", "all"],
    ]);
    expect(list.map((_, i) => headerBefore(list, i)).filter(Boolean)).toEqual(["command.groupRecent", "command.groupAll"]);
  });

  it("keeps the plain list without recents and drops typed-only items", () => {
    const list = buildList({ ...base, main: [...items, { id: "verb", name: "verb", onlyWhenTyping: true }], recent: [] });
    expect(list.map((i) => i.id)).toEqual(items.map((i) => i.id));
    expect(headerBefore(list, 0)).toBeNull();
  });

  it("adds at most three disabled and three catalog items while typing", () => {
    const extras: PaletteItem[] = [
      ...[1, 2, 3, 4].map((n) => ({ id: `d${n}`, name: `al off ${n}`, kind: "disabled" as const })),
      ...[1, 2, 3, 4].map((n) => ({ id: `c${n}`, name: `al cat ${n}`, kind: "catalog" as const })),
    ];
    const list = buildList({ ...base, main: items, extras, query: "al", recent: ["alpha"] });
    expect(list.map((i) => i.id)).toEqual(["alpha", "d1", "d2", "d3", "c1", "c2", "c3"]);
    expect(list.map((_, i) => headerBefore(list, i))).toEqual([null, "command.groupDisabled", null, null, "command.groupCatalog", null, null]);
  });

  it("groups the add mode as floats, create, move", () => {
    const main: PaletteItem[] = [
      { id: "tasks", name: "tasks" },
      { id: "metrics", name: "metrics", multi: true },
      { id: "float:note", name: "note", float: true },
    ];
    const list = buildList({ ...base, mode: "add", main, recent: ["tasks"] });
    expect(list.map((i) => [i.id, i.group])).toEqual([
      ["float:note", "float"],
      ["metrics", "create"],
      ["tasks", "move"],
    ]);
    expect(list.map((_, i) => headerBefore(list, i))).toEqual(["command.groupFloat", "command.groupCreate", "command.groupMove"]);
  });
});

describe("items of a mode", () => {
  const modules = [
    mod("tasks", { Config: Icon, category: "productivity" }),
    mod("board", { detachable: false }),
    mod("metrics", { multiInstance: true, category: "dashboards" }),
    mod("off"),
    mod("note", { float: { Component: Icon, CreateForm: Icon, nameKey: "note.float", icon: Icon as never, width: 1, height: 1 } }),
  ];
  const layout = { disabledModules: ["off"] };

  it("jump mode lists enabled single widgets, actions and verbs, with disabled and catalog extras", () => {
    const { main, extras } = paletteItems(
      "jump",
      context(modules, {
        layout,
        actions: [{ id: "action:shortcuts", name: "Shortcuts", kind: "action" }],
        catalog: [
          { id: "tasks", name: "Tasks again" },
          { id: "weather", name: "Weather" },
        ],
      }),
    );
    expect(main.map((i) => i.id)).toEqual([
      "tasks",
      "board",
      "note",
      "action:shortcuts",
      "verb:configure:tasks",
      "verb:info:tasks",
      "verb:move:tasks",
      "verb:info:board",
      "verb:move:board",
      "verb:info:note",
      "verb:move:note",
    ]);
    expect(main.find((i) => i.id === "board")!.launchable).toBe(false);
    expect(main.find((i) => i.id === "tasks")!.spaceLabel).toBe("spaces.Productivity");
    expect(extras.map((i) => [i.id, i.kind])).toEqual([
      ["off", "disabled"],
      ["weather", "catalog"],
    ]);
  });

  it("launch mode lists only launchable enabled single widgets", () => {
    expect(paletteItems("launch", context(modules, { layout })).main.map((i) => i.id)).toEqual(["tasks", "note"]);
  });

  it("add mode leaves out what the target tab holds and offers floats first", () => {
    const { main, extras } = paletteItems("add", context(modules, { layout, targetTab: "productivity" }));
    expect(main.map((i) => i.id)).toEqual(["float:note", "metrics"]);
    expect(main.find((i) => i.id === "metrics")!.multi).toBe(true);
    expect(extras.map((i) => i.id)).toEqual(["off"]);
    expect(paletteItems("add", context(modules, { layout, targetTab: "productivity", floatsPossible: false })).main.map((i) => i.id)).toEqual(["metrics"]);
  });
});

describe("picking and the row action", () => {
  const widget: PaletteItem = { id: "tasks", name: "Tasks", launchable: true };
  const pinned: PaletteItem = { id: "board", name: "Board", launchable: false };
  it.each([
    [widget, "jump", false, "pick"],
    [widget, "jump", true, "launch"],
    [pinned, "jump", true, "pick"],
    [widget, "launch", false, "launch"],
    [{ ...widget, kind: "action" as const }, "launch", false, "pick"],
    [widget, "add", true, "pick"],
  ] as const)("%o in %s with ctrl %s: %s", (item, mode, ctrl, expected) => {
    expect(pickOrLaunch(item, mode, ctrl)).toBe(expected);
  });

  it.each([
    [widget, "jump", { key: "command.launch", ctrl: true }],
    [widget, "launch", { key: "command.launch", ctrl: false }],
    [pinned, "jump", null],
    [{ ...widget, kind: "disabled" as const }, "jump", { key: "command.enable", ctrl: false }],
    [{ ...widget, kind: "catalog" as const }, "jump", { key: "command.view", ctrl: false }],
    [{ ...widget, float: true }, "add", { key: "command.add.float", ctrl: false }],
    [{ ...widget, multi: true }, "add", { key: "command.add.create", ctrl: false }],
    [{ ...widget, kind: "disabled" as const }, "add", { key: "command.add.enable", ctrl: false }],
    [widget, "add", { key: "command.add.move", ctrl: false }],
  ] as const)("%o in %s shows %o", (item, mode, expected) => {
    expect(rowAction(item, mode)).toEqual(expected);
  });
});

describe("catalog fetcher", () => {
  it("shares one request per language and keeps the first non-empty answer", async () => {
    const answers: Record<string, { id: string; name: string }[]> = { es: [], en: [{ id: "w", name: "W" }] };
    const fetch = vi.fn((language: string) => Promise.resolve(answers[language]!));
    const get = catalogFetcher(fetch);
    const [a, b] = await Promise.all([get("es"), get("es")]);
    expect(a).toEqual([]);
    expect(b).toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(await get("en")).toEqual([{ id: "w", name: "W" }]);
    expect(await get("es")).toEqual([{ id: "w", name: "W" }]);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
