import { describe, expect, it } from "vitest";
import {
  addLine,
  createList,
  DEFAULT_BOOK,
  defaultChipTime,
  deleteList,
  editLineText,
  linkFromText,
  markdownOf,
  moveLine,
  planOf,
  progress,
  reminderLabel,
  renameList,
  saveAsTemplate,
  setLink,
  setRuns,
  toggleCheck,
  type Book,
  type Checklist,
} from "./model";

const at = (hour: number, minute = 0, day = 9) => new Date(2026, 2, day, hour, minute).getTime();
const reminder = (hour: number, minute: number) => ({ kind: "reminder" as const, hour, minute });
const only = (book: Book): Checklist => book.lists[0]!;

describe("times found in a text", () => {
  it.each([
    ["recreo 9:30", reminder(9, 30)],
    ["salida 15hs", reminder(15, 0)],
    ["a las 7 h", reminder(7, 0)],
    ["Salir 7hs", reminder(7, 0)],
    ["Salida a las 25:00", undefined],
    ["Leer 1.5 capítulos", undefined],
    ["10.30", undefined],
    ["1/2", undefined],
    ["3:3", undefined],
    ["12:345", undefined],
    ["7hsx", undefined],
    ["25:00 y después 8:15", reminder(8, 15)],
  ])("%j gives %j", (text, link) => expect(linkFromText(text)).toEqual(link));

  it.each([
    ["Embarque 10:30", reminder(10, 30), "Embarque"],
    ["Salir de casa — 07:00", reminder(7, 0), "Salir de casa"],
    ["9:30", reminder(9, 30), "9:30"],
    ["Embarque 10:30", reminder(11, 0), "Embarque 10:30"],
  ])("labels %j at %j as %j", (text, link, label) => expect(reminderLabel(text, link)).toBe(label));

  it("proposes the text's time, else the next full hour", () => {
    expect(defaultChipTime("recreo 9:30", at(14, 20))).toEqual(reminder(9, 30));
    expect(defaultChipTime("pan", at(14, 20))).toEqual(reminder(15, 0));
  });
});

describe("the book", () => {
  it("builds a template's list in front, active, with indexed line ids", () => {
    const book = createList(DEFAULT_BOOK, "trip", "L", 5);
    expect(book.activeId).toBe("L");
    expect(only(book)).toMatchObject({ name: "Día de viaje", createdAt: 5, updatedAt: 5 });
    expect(only(book).lines[1]).toEqual({ id: "L-1", kind: "item", text: "Salir de casa 07:00", checked: false, link: reminder(7, 0) });
    expect(only(createList(DEFAULT_BOOK, "nope", "B", 0)).name).toBe("Nueva lista");
  });

  it("plans the trip applied at 08:00 in line order", () => {
    const list = only(createList(DEFAULT_BOOK, "trip", "L", 0));
    const plan = planOf(list, at(8));
    expect(plan.rows.map((row) => `${row.tomorrow ? "mañana" : "hoy"} ${row.label}`)).toEqual([
      "mañana Salir de casa",
      "hoy Estar en el aeropuerto",
      "hoy Embarque",
    ]);
    expect(plan.rows[0]!.firesAt).toBe(at(7, 0, 10));
    expect(plan.appliedToday).toBe(0);
  });

  it("counts today's applications and the latest one", () => {
    let book = createList(DEFAULT_BOOK, "trip", "L", 0);
    book = setRuns(
      book,
      "L",
      new Map([
        ["L-1", { alarmId: "a", appliedAt: at(6, 0, 8), firesAt: 0 }],
        ["L-5", { alarmId: "b", appliedAt: at(7, 45), firesAt: 0 }],
      ]),
      new Set(),
      1,
    );
    expect(planOf(only(book), at(8))).toMatchObject({ appliedToday: 1, lastAppliedAt: at(7, 45) });
  });

  it("locks a line's text and link while its reminder is set", () => {
    let book = createList(DEFAULT_BOOK, "trip", "L", 0);
    book = setRuns(book, "L", new Map([["L-1", { alarmId: "a", appliedAt: 1, firesAt: 2 }]]), new Set(), 1);
    expect(editLineText(book, "L", "L-1", "otra", 2)).toBe(book);
    expect(setLink(book, "L", "L-1", null, 2)).toBe(book);
    expect(setLink(book, "L", "L-0", reminder(1, 0), 2)).toBe(book);
  });

  it("checks items only, moves within bounds and stamps every change", () => {
    let book = createList(DEFAULT_BOOK, "daily", "L", 0);
    book = toggleCheck(book, "L", "L-0", 7);
    expect(progress(only(book))).toEqual({ done: 1, total: 3 });
    expect(only(book).updatedAt).toBe(7);
    expect(moveLine(book, "L", "L-0", -1, 9)).toBe(book);
    expect(only(moveLine(book, "L", "L-0", 1, 9)).lines.map((line) => line.id)).toEqual(["L-1", "L-0", "L-2"]);
    expect(renameList(book, "L", "   ", 9)).toBe(book);
    expect(addLine(book, "L", "item", "  ", "x", 9)).toBe(book);
    expect(toggleCheck(createList(DEFAULT_BOOK, "pr", "P", 0), "P", "P-0", 1).lists[0]!.lines[0]!.checked).toBe(false);
  });

  it("makes the first remaining list active when the active one goes", () => {
    let book = createList(DEFAULT_BOOK, "daily", "A", 0);
    book = createList(book, "pr", "B", 0);
    expect(deleteList(book, "B")).toMatchObject({ activeId: "A" });
    expect(deleteList(deleteList(book, "B"), "A")).toMatchObject({ lists: [], activeId: null });
  });

  it('saves a named-less list as the template "Plantilla", replacing the same key', () => {
    let book = createList(DEFAULT_BOOK, "daily", "L", 0);
    book = { ...book, lists: [{ ...only(book), name: " " }] };
    book = saveAsTemplate(saveAsTemplate(book, "L", "custom-1"), "L", "custom-1");
    expect(book.customTemplates).toEqual([{ key: "custom-1", name: "Plantilla", lines: only(book).lines.map(({ kind, text }) => ({ kind, text })) }]);
    expect(saveAsTemplate(createList(DEFAULT_BOOK, "blank", "E", 0), "E", "k").customTemplates).toEqual([]);
  });

  it("copies a list as Markdown", () => {
    let book = createList(DEFAULT_BOOK, "blank", "L", 0);
    book = renameList(book, "L", "Viaje", 1);
    book = addLine(book, "L", "section", "Antes", "s", 1);
    book = addLine(book, "L", "item", "Pasaporte", "a", 1);
    book = addLine(book, "L", "item", "Pasajes", "b", 1);
    book = toggleCheck(book, "L", "b", 2);
    expect(markdownOf(only(book))).toBe("## Viaje\n\n### Antes\n- [ ] Pasaporte\n- [x] Pasajes\n");
  });
});
