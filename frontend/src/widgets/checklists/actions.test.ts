import { afterAll, beforeEach, describe, expect, it } from "vitest";
import { agentActionProblems, CallWidgetError } from "../agent";
import { makeChecklistActions } from "./actions";
import { createTranslator, register } from "../../i18n";
import { DEFAULT_BOOK, SOURCE_TEMPLATES, translatedTemplates, type Book, type TemplateSet } from "./model";
import type { AlarmCalls } from "./reminders";
import { texts } from "./texts";

// A small alarms widget: one-shot alarms by id; "rang" ones are gone, "stuck"
// ones refuse to be removed.
function fakeAlarms() {
  const alarms = new Map<string, { time: string; label: string }>();
  const stuck = new Set<string>();
  let next = 0;
  const calls: AlarmCalls = {
    call: async (action, input) => {
      if (action === "alarms_add") {
        const id = `al${++next}`;
        alarms.set(id, { time: String(input.time), label: String(input.label) });
        return { id };
      }
      if (action === "alarms_list") return [...alarms.keys()].map((id) => ({ id }));
      const id = String(input.alarm);
      if (stuck.has(id)) throw new CallWidgetError("unreachable", "alarms", action, "the alarms window did not answer");
      if (!alarms.delete(id)) throw new CallWidgetError("handler-error", "alarms", action, `No alarm ${id}`);
      return { removed: id };
    },
  };
  return { alarms, stuck, calls, ring: (id: string) => alarms.delete(id) };
}

const AT_8 = new Date(2026, 2, 9, 8, 0).getTime();
let book: Book;
let alarms: ReturnType<typeof fakeAlarms>;
let now = AT_8;
let ids = 0;
let templates: TemplateSet = SOURCE_TEMPLATES;

const actions = () =>
  makeChecklistActions({
    store: {
      load: async () => book,
      mutate: async (change) => {
        book = change(book);
      },
    },
    alarms: alarms.calls,
    now: () => now,
    newId: () => `L${++ids}`,
    templates: async () => templates,
  });
const run = (name: string, input: Record<string, unknown> = {}) =>
  actions()
    .find((action) => action.name === name)!
    .handler(input);

beforeEach(() => {
  book = DEFAULT_BOOK;
  alarms = fakeAlarms();
  now = AT_8;
  ids = 0;
  templates = SOURCE_TEMPLATES;
});

describe("checklist actions", () => {
  it("are well-formed tools", () => expect(agentActionProblems(actions())).toEqual([]));

  it("creates from a template with extra items, sections and time chips in one call", async () => {
    const list = await run("checklist_create", { template: "daily", name: "Lunes", items: ["# Tarde", "recreo 9:30", "pan"], taskId: "tasks:abc" });
    expect(list).toMatchObject({ id: "L1", name: "Lunes", active: true, done: 0, total: 5, taskId: "tasks:abc" });
    expect((list as { lines: unknown[] }).lines.slice(3)).toEqual([
      { id: "L1-add-0", kind: "section", text: "Tarde", checked: false },
      { id: "L1-add-1", kind: "item", text: "recreo 9:30", checked: false, remindAt: "09:30" },
      { id: "L1-add-2", kind: "item", text: "pan", checked: false },
    ]);
  });

  describe("in an English interface", () => {
    const unregister = register("checklists", texts);
    afterAll(unregister);

    it("creates and lists the templates the panel offers, in that language", async () => {
      templates = translatedTemplates(createTranslator("en", false).t);
      const trip = (await run("checklist_create", { template: "trip" })) as { name: string; lines: { text: string; remindAt?: string }[] };
      const english = templates.builtins.find((template) => template.key === "trip")!;
      expect(trip.name).toBe(english.name);
      expect(trip.name).not.toBe("Día de viaje");
      expect(trip.lines.map((line) => line.text)).toEqual(english.lines.map((line) => line.text));
      expect(trip.lines.filter((line) => line.remindAt).map((line) => line.remindAt)).toEqual(["07:00", "09:00", "10:30"]);
      expect(((await run("checklist_create", {})) as { name: string }).name).toBe(templates.blankName);
      const listed = (await run("checklist_templates")) as { key: string; name: string }[];
      expect(listed.map((one) => one.name)).toEqual(templates.builtins.map((one) => one.name));
    });
  });

  it.each([
    [{ template: "nope" }, 'Unknown template "nope". Available: blank, pr, deploy, onboarding, daily, trip. Call checklist_templates for their names.'],
    [{ items: "a" }, "'items' must be an array of strings."],
    [{ items: ["a", " "] }, "items[1] is empty."],
    [{ taskId: "alarms:1" }, '\'taskId\' must be a task reference like "tasks:<task id>" — got "alarms:1".'],
  ])("refuses to create from %j and writes nothing", async (input, message) => {
    await expect(run("checklist_create", input)).rejects.toThrow(message);
    expect(book.lists).toEqual([]);
  });

  it("applies the trip, needs confirm the same day and then replaces the reminders", async () => {
    await run("checklist_create", { template: "trip" });
    const first = (await run("checklist_apply")) as { created: number; replaced: number; reminders: { label: string; time: string; tomorrow: boolean }[] };
    expect(first.created).toBe(3);
    expect(first.reminders.map((r) => [r.label, r.time, r.tomorrow])).toEqual([
      ["Salir de casa", "07:00", true],
      ["Estar en el aeropuerto", "09:00", false],
      ["Embarque", "10:30", false],
    ]);
    expect([...alarms.alarms.values()].map((alarm) => alarm.label)).toEqual(["Salir de casa", "Estar en el aeropuerto", "Embarque"]);
    await expect(run("checklist_apply", { list: "viaje" })).rejects.toThrow(
      '"Día de viaje" was already applied today (08:00), so 3 of its reminders are already set.',
    );
    const again = (await run("checklist_apply", { confirm: true })) as { created: number; replaced: number };
    expect(again).toMatchObject({ created: 3, replaced: 3 });
    expect(alarms.alarms.size).toBe(3);
  });

  it("undo reports a rung reminder and clears its run", async () => {
    await run("checklist_create", { template: "trip" });
    await run("checklist_apply");
    alarms.ring("al2");
    const undo = (await run("checklist_undo_apply")) as { removed: number; reminders: { alreadyRang: boolean }[] };
    expect(undo.removed).toBe(2);
    expect(undo.reminders.map((r) => r.alreadyRang)).toEqual([false, true, false]);
    expect(book.lists[0]!.lines.some((line) => line.run)).toBe(false);
    await expect(run("checklist_undo_apply")).rejects.toThrow("has no reminders set right now");
  });

  it("keeps a list whose reminder cannot be cancelled unless forced", async () => {
    await run("checklist_create", { template: "trip" });
    await run("checklist_apply");
    alarms.stuck.add("al3");
    await expect(run("checklist_remove", { list: "L1" })).rejects.toThrow(
      'Kept "Día de viaje": 1 of its Reminders could not be cancelled ("Embarque": the alarms window did not answer).',
    );
    expect(book.lists).toHaveLength(1);
    expect(book.lists[0]!.lines.filter((line) => line.run).map((line) => line.id)).toEqual(["L1-6"]);
    const forced = (await run("checklist_remove", { list: "L1", force: true })) as { remindersStuck: unknown[] };
    expect(forced.remindersStuck).toEqual([{ label: "Embarque", error: "the alarms window did not answer" }]);
    expect(book.lists).toEqual([]);
  });

  it("refuses to rename an item with a reminder and one that already says it", async () => {
    await run("checklist_create", { template: "trip" });
    await run("checklist_apply");
    await expect(run("checklist_set_item", { list: "L1", item: "Embarque", text: "Subir" })).rejects.toThrow("has a Reminder set");
    await expect(run("checklist_set_item", { list: "L1", item: "Check-in", text: "Check-in online" })).rejects.toThrow("already says exactly that");
    expect(await run("checklist_set_item", { list: "L1", item: "Check-in", text: "Check-in hecho" })).toMatchObject({
      previous: "Check-in online",
      updated: { text: "Check-in hecho" },
    });
  });

  it("checks an item of the active list and names ambiguous references", async () => {
    await run("checklist_create", { template: "daily" });
    expect(await run("checklist_check_item", { item: "ayer" })).toMatchObject({ list: { done: 1, total: 3 }, item: { checked: true } });
    await expect(run("checklist_check_item", { item: "Qué" })).rejects.toThrow(
      '"Qué" is ambiguous — matches: "Qué hice ayer" (id L1-0), "Qué voy a hacer hoy" (id L1-1). Call again with the id.',
    );
    await expect(run("checklist_remove_item", { item: "ayer" })).rejects.toThrow("Missing 'list' argument (checklist id or name).");
  });
});
