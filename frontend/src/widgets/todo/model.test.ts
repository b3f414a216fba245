import { describe, expect, it } from "vitest";
import {
  addLines,
  addReminder,
  annotateLine,
  answerQuestion,
  askQuestion,
  changesSince,
  DEFAULT_TODO,
  normalizeTodo,
  parseQuickEntry,
  REMOVED_MAX,
  removeLine,
  rollOver,
  setDatePatch,
  setLineDone,
  todoSections,
  toggleImportantPatch,
  toggleUrgentPatch,
  updateLine,
  type Line,
  type NewItem,
  type TodoRecord,
} from "./model";

// 2026-03-09 is a Monday.
const MONDAY = "2026-03-09";
const at = (day: number, hour = 10) => new Date(2026, 2, day, hour).getTime();
const NOW = at(9);

let counter = 0;
const newId = () => `id${++counter}`;

function withLines(items: NewItem[], by: "user" | "agent" = "user", day = MONDAY, time = NOW): TodoRecord {
  counter = 0;
  return addLines({ ...DEFAULT_TODO, day }, items, by, time, newId).record;
}

const line = (record: TodoRecord, id: string): Line => record.lines.find((kept) => kept.id === id)!;
const texts = (lines: Line[]) => lines.map((kept) => kept.text);

describe("quick entry", () => {
  it.each([
    ["plain text stays today", "llamar a Ana", { text: "llamar a Ana" }],
    ["! and * in front, with blanks", " ! * pagar luz", { text: "pagar luz", urgent: true, important: true }],
    ["urgent ignores the day word", "!llamar jueves", { text: "llamar jueves", urgent: true }],
    ["a weekday sets the next one", "reunión el jueves", { text: "reunión el jueves", tier: "later", revisitOn: "2026-03-12" }],
    ["today's weekday is a week ahead", "gimnasio lunes", { text: "gimnasio lunes", tier: "later", revisitOn: "2026-03-16" }],
    ["pasado mañana ignores accents", "*turno pasado mañana", { text: "turno pasado mañana", important: true, tier: "later", revisitOn: "2026-03-11" }],
    ["mañana is tomorrow", "comprar pan mañana.", { text: "comprar pan mañana.", tier: "later", revisitOn: "2026-03-10" }],
    ["English tomorrow and weekdays", "send it Friday", { text: "send it Friday", tier: "later", revisitOn: "2026-03-13" }],
    ["a day word in the middle is no date", "lunes de planificación", { text: "lunes de planificación" }],
  ])("%s", (_name, input, expected) => {
    expect(parseQuickEntry(input, MONDAY)).toEqual(expected);
  });
});

describe("roll-over and sections", () => {
  const friday = "2026-03-06";
  const base = withLines(
    [
      { text: "nuevo hoy" },
      { text: "del viernes" },
      { text: "vuelve hoy", tier: "later", revisitOn: MONDAY },
      { text: "vuelve mañana", tier: "later", revisitOn: "2026-03-10" },
      { text: "sin fecha", tier: "later" },
      { text: "agente", tier: "today" },
      { text: "urgente", tier: "now" },
      { text: "importante", important: true },
    ],
    "user",
    friday,
    at(6),
  );

  it("carries Friday's open lines to Monday and brings back dated later lines", () => {
    const monday = rollOver(base, MONDAY);
    expect(line(monday, "id2").carriedSince).toBe(friday);
    expect(line(monday, "id3")).toMatchObject({ tier: "today", cameBackOn: MONDAY });
    expect(line(monday, "id3").revisitOn).toBeUndefined();
    expect(line(monday, "id4")).toMatchObject({ tier: "later", revisitOn: "2026-03-10" });
    expect(rollOver(monday, friday)).toBe(monday);
    expect(rollOver(monday, MONDAY)).toBe(monday);
  });

  it("splits into the sections, carried lines first and the agent's last", () => {
    let record = rollOver(base, MONDAY);
    record = addLines(record, [{ text: "de hoy, del agente" }], "agent", NOW, newId).record;
    record = addLines(record, [{ text: "de hoy, del usuario" }], "user", NOW, newId).record;
    const sections = todoSections(record, MONDAY);
    expect(texts(sections.urgent)).toEqual(["urgente"]);
    expect(texts(sections.important)).toEqual(["importante"]);
    expect(texts(sections.today)).toEqual(["nuevo hoy", "del viernes", "agente", "vuelve hoy", "de hoy, del usuario", "de hoy, del agente"]);
    expect(texts(sections.tomorrow)).toEqual(["vuelve mañana"]);
    expect(texts(sections.later)).toEqual(["sin fecha"]);
  });

  it("lists the lines done today in the footer", () => {
    const record = setLineDone(rollOver(base, MONDAY), "id1", true, "user", NOW).record;
    expect(texts(todoSections(record, MONDAY).doneToday)).toEqual(["nuevo hoy"]);
    expect(todoSections(record, "2026-03-10").doneToday).toEqual([]);
  });
});

describe("operations", () => {
  const record = withLines([{ text: "Llamar a Ana" }, { text: "nota", kind: "text" }]);
  const agentLine = addLines(record, [{ text: "del agente" }], "agent", NOW, () => "a1").record;

  it.each<[string, () => unknown, string]>([
    ["empty items", () => addLines(record, [], "user", NOW, newId), "Nothing to add: 'items' is empty."],
    ["blank text", () => addLines(record, [{ text: "  " }], "user", NOW, newId), "Every item needs a non-empty 'text'."],
    ["bad tier", () => addLines(record, [{ text: "x", tier: "soon" }], "user", NOW, newId), 'Invalid tier "soon". One of: now, today, later.'],
    ["bad kind", () => addLines(record, [{ text: "x", kind: "box" }], "user", NOW, newId), 'Invalid kind "box".'],
    ["agent heading", () => addLines(record, [{ text: "x", kind: "heading" }], "agent", NOW, newId), "Headings are the user's: the agent cannot add one."],
    ["bad date", () => addLines(record, [{ text: "x", revisitOn: "2026-02-30" }], "user", NOW, newId), `'revisitOn' must be "YYYY-MM-DD".`],
    ["unknown after", () => addLines(record, [{ text: "x" }], "user", NOW, newId, "nope"), 'No line with id "nope" to insert after.'],
    ["unknown line", () => updateLine(record, "nope", { tier: "later" }, "user", NOW), 'No line with id "nope". Use op "get" to see the current ids.'],
    ["agent edits the user's words", () => updateLine(record, "id1", { text: "otra" }, "agent", NOW), "This line has the user's words"],
    ["blank edit", () => updateLine(record, "id1", { text: " " }, "user", NOW), "'text' must be a non-empty string."],
    ["done on a text", () => setLineDone(record, "id2", true, "user", NOW), "Only items (checkbox lines) can be done."],
    ["agent done without evidence", () => setLineDone(record, "id1", true, "agent", NOW), "you must pass 'evidence'"],
    ["agent removes a user line", () => removeLine(record, "id1", "agent", NOW), "The agent can only remove its own lines the user has not seen yet."],
    ["verified without source", () => annotateLine(record, "id1", { text: "ok", kind: "verified" }, NOW, newId), "A 'verified' note needs 'source'"],
    ["reminder in the past", () => addReminder(record, NOW, ["id1"], "user", NOW, newId), "That moment is already past."],
    ["reminder on a text", () => addReminder(record, NOW + 1, ["id2"], "user", NOW, newId), 'Line "nota" is not an open item'],
    ["reminder without lines", () => addReminder(record, NOW + 1, [], "user", NOW, newId), "'lines' needs at least one line id."],
  ])("refuses %s", (_name, run, message) => {
    expect(run).toThrow(message);
  });

  it("reports a duplicate that differs only in case and accents, never for short keys", () => {
    const { added } = addLines(record, [{ text: "llamar a ANÁ" }, { text: "ok" }, { text: "OK" }], "user", NOW, newId);
    expect(added[0]!.possibleDuplicateOf).toBe("id1");
    expect(added[2]!.possibleDuplicateOf).toBeUndefined();
  });

  it("lets the agent move a user line but not reword its own after the user corrected it", () => {
    expect(line(updateLine(record, "id1", { tier: "later", urgent: true }, "agent", NOW), "id1")).toMatchObject({ tier: "later", urgent: true });
    const corrected = updateLine(agentLine, "a1", { text: "corregido" }, "user", NOW);
    expect(line(corrected, "a1").wordsByUser).toBe(true);
    expect(() => updateLine(corrected, "a1", { body: "x" }, "agent", NOW)).toThrow("the user's words");
    expect(line(updateLine(agentLine, "a1", { text: "mejor" }, "agent", NOW), "a1").text).toBe("mejor");
  });

  it("marks done idempotently and logs once", () => {
    const first = setLineDone(agentLine, "a1", true, "agent", NOW);
    const again = setLineDone(first.record, "a1", true, "agent", NOW);
    expect([first.changed, again.changed]).toEqual([true, false]);
    expect(again.record.seq).toBe(first.record.seq);
  });

  it("takes a removed line out of its reminders and drops reminders left empty", () => {
    let next = addReminder(record, NOW + 60_000, ["id1"], "user", NOW, () => "r1").record;
    next = removeLine(next, "id1", "user", NOW);
    expect(next.reminders).toEqual([]);
    expect(next.removed.map((kept) => kept.id)).toEqual(["id1"]);
  });

  it("keeps removed lines within the undo window and a bound", () => {
    let next = withLines(Array.from({ length: REMOVED_MAX + 5 }, (_, index) => ({ text: `línea ${index}` })));
    next = { ...next, removed: [{ ...line(next, "id1"), id: "old", updatedAt: NOW - 15 * 86_400_000 }] };
    for (let index = 1; index <= REMOVED_MAX + 5; index += 1) next = removeLine(next, `id${index}`, "user", NOW);
    expect(next.removed).toHaveLength(REMOVED_MAX);
    expect(next.removed.some((kept) => kept.id === "old")).toBe(false);
    expect(next.removed[next.removed.length - 1]!.id).toBe(`id${REMOVED_MAX + 5}`);
  });

  it("accepts a fourth question only after one was answered", () => {
    let next = record;
    const ids: string[] = [];
    for (const text of ["¿uno?", "¿dos?", "¿tres?"]) {
      const asked = askQuestion(next, text, NOW, newId);
      next = asked.record;
      ids.push(asked.id);
    }
    expect(() => askQuestion(next, "¿cuatro?", NOW, newId)).toThrow("There are already 3 open questions");
    next = answerQuestion(next, ids[0]!, "sí", NOW);
    expect(askQuestion(next, "¿cuatro?", NOW, newId).record.questions).toHaveLength(4);
  });

  it("answers reset for a cursor older than the kept log", () => {
    const later = NOW + 15 * 86_400_000;
    const next = updateLine(record, "id1", { tier: "later" }, "user", later);
    expect(changesSince(next, 0)).toEqual({ cursor: next.seq, reset: true });
    expect(changesSince(next, next.seq + 1)).toEqual({ cursor: next.seq, reset: true });
    expect(changesSince(next, next.seq - 1)).toMatchObject({ changes: [{ op: "move", lineId: "id1" }] });
  });
});

describe("the panel's patches", () => {
  const base = { id: "x", kind: "item", text: "x", author: "user", createdAt: 0, updatedAt: 0 } as const;
  it.each([
    ["flag on a later line", toggleUrgentPatch({ ...base, tier: "later", revisitOn: "2026-03-12" }), { tier: "today", urgent: true, revisitOn: null }],
    ["flag on a now line", toggleUrgentPatch({ ...base, tier: "now" }), { tier: "today", urgent: false }],
    ["flag on an urgent today line", toggleUrgentPatch({ ...base, tier: "today", urgent: true }), { urgent: false }],
    ["star on a later line", toggleImportantPatch({ ...base, tier: "later" }), { tier: "today", important: true, revisitOn: null }],
    ["star on an important line", toggleImportantPatch({ ...base, tier: "today", important: true }), { important: false }],
    ["date today on a later line", setDatePatch({ ...base, tier: "later" }, MONDAY, MONDAY), { revisitOn: null, tier: "today" }],
    ["date ahead", setDatePatch({ ...base, tier: "now" }, "2026-03-10", MONDAY), { tier: "later", urgent: false, revisitOn: "2026-03-10" }],
    ["no date", setDatePatch({ ...base, tier: "later" }, null, MONDAY), { revisitOn: null }],
  ])("%s", (_name, patch, expected) => expect(patch).toEqual(expected));
});

describe("normalizing a stored value", () => {
  it.each<[string, unknown, Partial<TodoRecord>]>([
    ["not an object", "x", DEFAULT_TODO],
    [
      "bad fields",
      { day: 3, lines: [{ id: "a", text: "t", body: 4 }, { id: 1 }], removed: {}, seq: "9", nudgeOff: "yes" },
      { day: "", lines: [{ id: "a", text: "t" } as Line], removed: [], seq: 0 },
    ],
    ["nudges off kept", { nudgeOff: true }, { nudgeOff: true }],
  ])("%s", (_name, value, expected) => expect(normalizeTodo(value)).toMatchObject(expected));
});
