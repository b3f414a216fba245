import { describe, expect, it } from "vitest";
import type { FloatRecord, OpenFloatArgs } from "../commands/widgets";
import type { StoreHandle } from "../store";
import { DEFAULT_FLOATS, FloatRestorer, floatDisplayTitle, floatsStateFromList, parseFloatLabel, sanitizeFloatsState, type FloatsState } from "./floats";

function memoryStore(value: FloatsState): StoreHandle<FloatsState> & { writes: number } {
  let current = value;
  const handle = {
    name: "floats",
    writes: 0,
    use: () => current,
    get: () => current,
    load: () => Promise.resolve(current),
    ready: () => true,
    set: () => Promise.resolve(),
    setSaved: () => Promise.resolve(),
    mutate: (change: (value: FloatsState) => FloatsState) => {
      const next = change(current);
      if (JSON.stringify(next) !== JSON.stringify(current)) handle.writes += 1;
      current = next;
      return Promise.resolve();
    },
    subscribe: () => () => undefined,
    dispose: () => undefined,
  };
  return handle;
}

const record = (label: string, extra: Partial<FloatRecord> = {}): FloatRecord => {
  const parsed = parseFloatLabel(label)!;
  return { label, ...parsed, payload: { target: 1 }, corner: "tr", width: 210, height: 108, title: "", x: null, y: null, ...extra };
};

describe("float labels and titles", () => {
  it.each([
    ["float-countdown:3", { moduleId: "countdown", id: "3" }],
    ["float-my-plugin:a1", { moduleId: "my-plugin", id: "a1" }],
    ["float-countdown:a-1", null],
    ["float-Countdown:1", null],
    ["float-countdown", null],
    ["sticky-note-x", null],
  ])("%s", (label, parsed) => expect(parseFloatLabel(label)).toEqual(parsed));

  it.each([
    [" Trip ", "Trip"],
    ["countdown", "Short"],
    ["Countdown", "Short"],
    ["", "Short"],
  ])("title %j shows %j", (title, shown) =>
    expect(floatDisplayTitle({ title, moduleId: "countdown", familyName: "Countdown", shortName: "Short" })).toBe(shown),
  );
});

describe("sanitizeFloatsState", () => {
  const six = Object.fromEntries(["1", "2", "3", "4", "5", "6"].map((id) => [`float-countdown:${id}`, { payload: id }]));
  it.each([
    ["keeps the first four in key order", { open: six }, ["float-countdown:1", "float-countdown:2", "float-countdown:3", "float-countdown:4"]],
    ["drops an entry whose module differs from its label", { open: { "float-countdown:a": { moduleId: "clock", payload: 1 } } }, []],
    ["drops one without a payload", { open: { "float-countdown:a": { corner: "tl" } } }, []],
    ["keeps a null payload", { open: { "float-countdown:a": { payload: null } } }, ["float-countdown:a"]],
    ["drops an invalid label", { open: { "float-Countdown:a": { payload: 1 } } }, []],
    ["reads an array as nothing", { open: [] }, []],
  ])("%s", (_name, stored, labels) => expect(Object.keys(sanitizeFloatsState(stored).open)).toEqual(labels));

  it("cleans sizes, positions, titles and corners", () => {
    const state = sanitizeFloatsState({
      open: {
        "float-countdown:a": { payload: 1, width: 0, height: 100, x: 5, corner: "middle", title: "t".repeat(130) },
        "float-countdown:b": { payload: 1, width: 200, height: 100, x: 5, y: 6, title: "" },
      },
    });
    expect(state.open["float-countdown:a"]).toEqual({ moduleId: "countdown", id: "a", payload: 1, corner: "tr", title: "t".repeat(120) });
    expect(state.open["float-countdown:b"]).toEqual({ moduleId: "countdown", id: "b", payload: 1, corner: "tr", width: 200, height: 100, x: 5, y: 6 });
  });
});

describe("floatsStateFromList", () => {
  it("answers the current state itself when nothing differs", () => {
    const first = floatsStateFromList(DEFAULT_FLOATS, [record("float-countdown:1")]);
    expect(floatsStateFromList(first, [record("float-countdown:1")])).toBe(first);
    expect(floatsStateFromList(first, [record("float-countdown:1", { payload: { target: 2 } })])).not.toBe(first);
  });

  it("keeps held entries the list lacks, within four", () => {
    const held = new Map([["float-clock:9", { moduleId: "clock", id: "9", payload: 0, corner: "tr" as const }]]);
    expect(Object.keys(floatsStateFromList(DEFAULT_FLOATS, [record("float-countdown:1")], held).open)).toEqual(["float-countdown:1", "float-clock:9"]);
  });
});

function restorer(stored: FloatsState, failing: string[] = []) {
  const store = memoryStore(stored);
  const live: FloatRecord[] = [];
  const opened: OpenFloatArgs[] = [];
  const closed: string[] = [];
  let handler: (payload: unknown) => void = () => undefined;
  const floats = new FloatRestorer({
    store,
    enabled: () => true,
    openFloat: (args) => {
      opened.push(args);
      if (failing.includes(args.id!)) return Promise.reject("no se pudo crear");
      const made = record(`float-${args.moduleId}:${args.id}`, { payload: args.payload });
      live.push(made);
      handler([...live]);
      return Promise.resolve(made);
    },
    floatList: () => Promise.resolve([...live]),
    closeFloat: (label) => {
      closed.push(label);
      return Promise.resolve(true);
    },
    listen: (_event, each) => {
      handler = each;
      return Promise.resolve(() => undefined);
    },
  });
  return { floats, store, opened, closed, live, tell: (list: FloatRecord[]) => handler(list) };
}

const remembered = (...labels: string[]): FloatsState =>
  sanitizeFloatsState({ open: Object.fromEntries(labels.map((label) => [label, { payload: label, x: 10, y: 20 }])) });

describe("restoring floats", () => {
  const builtins = (id: string) => id === "countdown" || id === "note";

  it("reopens each remembered float once, without focus, at its place", async () => {
    const { floats, opened, store } = restorer(remembered("float-countdown:1", "float-countdown:2"));
    await floats.watch();
    await floats.restore(["countdown"], builtins);
    await floats.restore(["countdown"], builtins);
    expect(opened).toEqual([
      { moduleId: "countdown", id: "1", payload: "float-countdown:1", corner: "tr", x: 10, y: 20, restore: true },
      { moduleId: "countdown", id: "2", payload: "float-countdown:2", corner: "tr", x: 10, y: 20, restore: true },
    ]);
    expect(Object.keys(store.get().open)).toEqual(["float-countdown:1", "float-countdown:2"]);
  });

  // A float that fails to reopen stays remembered for the next start.
  it("keeps a float that failed to reopen", async () => {
    const { floats, store, tell } = restorer(remembered("float-countdown:1", "float-countdown:2"), ["1"]);
    await floats.watch();
    await floats.restore(["countdown"], builtins);
    tell([record("float-countdown:2")]);
    await Promise.resolve();
    expect(Object.keys(store.get().open).sort()).toEqual(["float-countdown:1", "float-countdown:2"]);
  });

  // A plugin's float waits until its module registers, then comes back.
  it("restores a plugin's float once the plugin has registered", async () => {
    const { floats, store, opened, tell } = restorer(remembered("float-countdown:1", "float-my-plugin:1"));
    await floats.watch();
    await floats.restore(["countdown"], builtins);
    tell([record("float-countdown:1")]);
    await Promise.resolve();
    expect(Object.keys(store.get().open)).toContain("float-my-plugin:1");
    expect(opened.map((args) => args.moduleId)).toEqual(["countdown"]);

    await floats.restore(["countdown", "my-plugin"], (id) => builtins(id) || id === "my-plugin");
    expect(opened.map((args) => args.moduleId)).toEqual(["countdown", "my-plugin"]);
  });

  it("drops the floats of a disabled widget and of plugins that never came", async () => {
    const { floats, store, closed, live } = restorer(remembered("float-note:1", "float-gone:1"));
    live.push(record("float-note:5"));
    await floats.restore([], builtins);
    expect(Object.keys(store.get().open)).toEqual(["float-gone:1"]);
    await floats.reconcile([], builtins);
    expect(closed).toEqual(["float-note:5"]);
    floats.markPluginsRegistered();
    await floats.restore([], builtins);
    expect(store.get().open).toEqual({});
  });
});
