import { describe, expect, it } from "vitest";
import { canonical } from "./canonical";
import { StoreClient } from "./client";
import { FakeHost } from "./fake-host.test-support";
import { classifyUndoKey, emptyHistory, fieldValue, recordStep, UndoRegistry, type UndoTarget } from "./undo";

// A registry over plain values with a hand-driven clock.
function registryWithClock() {
  const clock = { now: 0 };
  const registry = new UndoRegistry(() => clock.now, canonical);
  const store = (name: string, initial: unknown) => {
    let value = initial;
    const target: UndoTarget = {
      current: () => value,
      write: async (next) => {
        value = next;
      },
    };
    const history = registry.register(name, target);
    return {
      history,
      value: () => value,
      change(next: unknown, at: number) {
        clock.now = at;
        history.record(value, next);
        value = next;
      },
      outside(next: unknown) {
        value = next;
      },
    };
  };
  return { clock, registry, store };
}

describe("undo history", () => {
  it("changes_within_700_ms_make_one_step", async () => {
    const { store } = registryWithClock();
    const tasks = store("tasks.data", { n: 0 });
    tasks.change({ n: 1 }, 1000);
    tasks.change({ n: 2 }, 1500);
    tasks.change({ n: 3 }, 2100);
    expect(tasks.history.state.steps).toHaveLength(1);
    expect(await tasks.history.undo()).toBe(true);
    expect(tasks.value()).toEqual({ n: 0 });
  });

  it("only_the_last_25_of_26_separate_changes_can_be_undone", async () => {
    const { store } = registryWithClock();
    const tasks = store("tasks.data", { n: 0 });
    for (let n = 1; n <= 26; n += 1) tasks.change({ n }, n * 800);
    let undone = 0;
    while (await tasks.history.undo()) undone += 1;
    expect(undone).toBe(25);
    expect(tasks.value()).toEqual({ n: 1 });
  });

  it("undo_after_an_outside_change_answers_false_and_empties_the_history", async () => {
    const { store } = registryWithClock();
    const tasks = store("tasks.data", { n: 0 });
    tasks.change({ n: 1 }, 1000);
    tasks.outside({ n: 9 });
    expect(await tasks.history.undo()).toBe(false);
    expect(tasks.history.state).toEqual(emptyHistory());
    expect(tasks.value()).toEqual({ n: 9 });
  });

  it("a_new_change_after_undo_ends_the_redo_line", async () => {
    const { store } = registryWithClock();
    const tasks = store("tasks.data", { n: 0 });
    tasks.change({ n: 1 }, 1000);
    tasks.change({ n: 2 }, 2000);
    await tasks.history.undo();
    tasks.change({ n: 5 }, 3000);
    expect(await tasks.history.redo()).toBe(false);
    expect(tasks.value()).toEqual({ n: 5 });
  });

  it("widget_undo_takes_the_latest_store_and_redo_the_store_undone_last", async () => {
    const { clock, registry, store } = registryWithClock();
    const data = store("tasks.data", { n: 0 });
    const config = store("tasks.config", { on: false });
    store("notes.data", { t: "" }).change({ t: "x" }, 5000);
    data.change({ n: 1 }, 1000);
    config.change({ on: true }, 2000);
    clock.now = 10_000;
    expect(await registry.widgetUndo("tasks")).toBe("tasks.config");
    clock.now = 11_000;
    expect(await registry.widgetUndo("tasks")).toBe("tasks.data");
    expect(await registry.widgetUndo("tasks")).toBeNull();
    expect(registry.status("tasks").redo?.store).toBe("tasks.data");
    expect(await registry.widgetRedo("tasks")).toBe("tasks.data");
    expect(await registry.widgetRedo("tasks")).toBe("tasks.config");
  });

  it("a_step_larger_than_the_byte_limit_is_kept_when_it_is_the_only_one", () => {
    const history = emptyHistory();
    const big = { text: "x".repeat(600_000) };
    recordStep(history, { text: "" }, big, 0);
    expect(history.steps).toHaveLength(1);
    recordStep(history, big, { text: "y" }, 1000);
    expect(history.steps).toHaveLength(1);
    expect(history.steps[0]!.after).toEqual({ text: "y" });
  });

  it("a_widget_that_is_not_undoable_records_nothing", () => {
    const { registry, store } = registryWithClock();
    registry.setUndoablePredicate((id) => id !== "dino");
    const dino = store("dino.data", { score: 0 });
    dino.change({ score: 1 }, 1000);
    expect(dino.history.state.steps).toHaveLength(0);
  });

  it("stores_of_the_client_record_their_writes_and_undo_through_it", async () => {
    const host = new FakeHost();
    const client = new StoreClient(host.deps("main"));
    const tasks = client.createStore("tasks.data", { n: 0 });
    const view = client.createStore("tasks", { tab: 0 }, { kind: "view" });
    await tasks.set({ n: 1 });
    await view.set({ tab: 2 });
    expect(client.undoRegistry.status("tasks").undo?.store).toBe("tasks.data");
    expect(await client.undoRegistry.widgetUndo("tasks")).toBe("tasks.data");
    expect(tasks.get()).toEqual({ n: 0 });
    expect(host.fileData("config/tasks.data.json")).toEqual({ n: 0 });
  });
});

describe("undo keys", () => {
  const input = { tagName: "INPUT", type: "text" };
  const checkbox = { tagName: "INPUT", type: "checkbox" };
  const div = { tagName: "DIV", isContentEditable: false };
  const editable = { tagName: "DIV", isContentEditable: true };
  const key = (k: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = { ctrl: true }) => ({
    key: k,
    ctrlKey: mods.ctrl ?? false,
    metaKey: mods.meta ?? false,
    shiftKey: mods.shift ?? false,
  });

  it.each([
    ["z without modifier", key("z", {}), div, { kind: "none" }],
    ["ctrl+z", key("z"), div, { kind: "app", dir: "undo" }],
    ["cmd+Z", key("Z", { meta: true }), div, { kind: "app", dir: "undo" }],
    ["ctrl+shift+z", key("Z", { ctrl: true, shift: true }), div, { kind: "app", dir: "redo" }],
    ["ctrl+y", key("y"), div, { kind: "app", dir: "redo" }],
    ["ctrl+x", key("x"), div, { kind: "none" }],
    ["ctrl+z in a text input", key("z"), input, { kind: "field-first", dir: "undo" }],
    ["ctrl+z on a checkbox", key("z"), checkbox, { kind: "app", dir: "undo" }],
    ["ctrl+y in content-editable", key("y"), editable, { kind: "field-first", dir: "redo" }],
    ["ctrl+z in a text area", key("z"), { tagName: "TEXTAREA" }, { kind: "field-first", dir: "undo" }],
  ])("%s", (_name, event, target, expected) => {
    expect(classifyUndoKey(event, target)).toEqual(expected);
  });

  it.each([
    [{ value: "abc", textContent: "x" }, "abc"],
    [{ textContent: "note" }, "note"],
    [{}, null],
    [null, null],
  ])("fieldValue(%j) is %j", (element, expected) => {
    expect(fieldValue(element)).toBe(expected);
  });
});
