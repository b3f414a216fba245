import { beforeEach, describe, expect, it, vi } from "vitest";
import { setClock, systemClock } from "../../lib/clock";
import { addNote, findNotes, keyTarget, monthGrid, type CalendarData } from "./model";

const { box } = vi.hoisted(() => ({ box: { value: { version: 1, events: [] } as { version: 1; events: unknown[] } } }));

vi.mock("../../store", () => ({
  createStore: () => ({
    get: () => box.value,
    load: () => Promise.resolve(box.value),
    mutate: (change: (value: typeof box.value) => typeof box.value) => ((box.value = change(box.value)), Promise.resolve()),
  }),
}));

const { makeCalendarActions } = await import("./actions");
let n = 0;
const actions = makeCalendarActions({ newId: () => `n${++n}` });
const call = (name: string, input: Record<string, unknown> = {}) => actions.find((action) => action.name === name)!.handler(input);

beforeEach(() => {
  n = 0;
  box.value = { version: 1, events: [] };
  setClock({ ...systemClock, now: () => new Date(2026, 2, 10, 12).getTime() });
});

describe("the month grid and its keys", () => {
  it.each([
    ["February 2027 starts on a Monday and has 4 rows", 2027, 2, 4],
    ["March 2026 starts on a Sunday and has 6 rows", 2026, 3, 6],
  ])("%s", (_name, year, month, rows) => {
    const grid = monthGrid(year, month);
    expect(grid).toHaveLength(rows);
    expect(grid.flat().filter((cell) => cell.inMonth)[0]!.day).toBe(1);
  });

  it.each([
    ["2026-01-31", "PageDown", "2026-02-28"],
    ["2026-03-15", "PageUp", "2026-02-15"],
    ["2026-02-10", "End", "2026-02-28"],
    ["2026-02-10", "Home", "2026-02-01"],
    ["2026-01-01", "ArrowLeft", "2025-12-31"],
    ["2026-01-01", "ArrowUp", "2025-12-25"],
    ["2026-01-01", "Enter", null],
  ])("%s %s → %s", (day, key, target) => expect(keyTarget(day, key)).toBe(target));
});

describe("notes", () => {
  const data: CalendarData = { version: 1, events: [] };
  it("adds no blank note and finds by id, equal text, then substring", () => {
    expect(addNote(data, "2026-03-10", "  ", "x")).toBe(data);
    const notes = ["Lunch", "lunch with Ana", "team lunch"].reduce((current, text, index) => addNote(current, "2026-03-10", text, `i${index}`), data);
    expect(findNotes(notes, " lunch ").map((note) => note.id)).toEqual(["i0"]);
    expect(findNotes(notes, "with").map((note) => note.id)).toEqual(["i1"]);
    expect(findNotes(notes, "i2").map((note) => note.text)).toEqual(["team lunch"]);
  });
});

describe("the calendar's actions", () => {
  it("adds a note and refuses a day that does not exist", async () => {
    expect(await call("calendar_add", { date: "2026-03-11", text: " Dentista " })).toEqual({ id: "n1", date: "2026-03-11", text: "Dentista" });
    await expect(call("calendar_add", { date: "2025-02-30", text: "x" })).rejects.toThrow(
      `Invalid 'date': "2025-02-30" is not a real day in "YYYY-MM-DD" format.`,
    );
    expect(box.value.events).toHaveLength(1);
  });

  it("does not add an imported event twice (same uid, day and time)", async () => {
    const first = await call("calendar_add", { date: "2026-03-11", text: "16:30 · Cena", uid: "E1" });
    expect(await call("calendar_add", { date: "2026-03-11", text: "16:30 · Cena", uid: "E1" })).toEqual(first);
    await call("calendar_add", { date: "2026-03-11", text: "17:00 · Cena", uid: "E1" });
    expect(box.value.events).toHaveLength(2);
  });

  it("lists from today, everything with includePast, one day with date", async () => {
    for (const date of ["2026-03-01", "2026-03-10", "2026-04-01"]) await call("calendar_add", { date, text: date });
    const days = async (input: Record<string, unknown>) => ((await call("calendar_list", input)) as { date: string }[]).map((note) => note.date);
    expect(await days({})).toEqual(["2026-03-10", "2026-04-01"]);
    expect(await days({ includePast: true })).toEqual(["2026-03-01", "2026-03-10", "2026-04-01"]);
    expect(await days({ date: "2026-03-01", from: "2026-04-01" })).toEqual(["2026-03-01"]);
  });

  it("updates keeping the id, and refuses nothing to change or an ambiguous reference", async () => {
    await call("calendar_add", { date: "2026-03-11", text: "lunch with Ana" });
    await call("calendar_add", { date: "2026-03-12", text: "team lunch" });
    await expect(call("calendar_update", { event: "lunch" })).rejects.toThrow("Nothing to change: pass 'text', 'date', or both.");
    await expect(call("calendar_update", { event: "lunch", text: "x" })).rejects.toThrow(
      `"lunch" is ambiguous — matches: "lunch with Ana" on 2026-03-11 (id n1), "team lunch" on 2026-03-12 (id n2). Call again with the id.`,
    );
    expect(await call("calendar_update", { event: "n1", date: "2026-03-20" })).toEqual({ id: "n1", date: "2026-03-20", text: "lunch with Ana" });
    expect(await call("calendar_remove", { event: "team" })).toEqual({ removed: { id: "n2", date: "2026-03-12", text: "team lunch" } });
    await expect(call("calendar_remove", { event: "nada" })).rejects.toThrow('No calendar event matches "nada". Use calendar_list to see them.');
  });
});
