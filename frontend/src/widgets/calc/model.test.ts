import { describe, expect, it } from "vitest";
import {
  CALC_DEFAULTS,
  CELL_IDS,
  addSheet,
  aggregate,
  cellError,
  deleteSheet,
  displayValue,
  duplicateSheet,
  evaluateSheet,
  fillDown,
  fillRight,
  formatCalcNumber,
  formatNumber,
  gridToCsv,
  gridToTsv,
  isRef,
  looksNumericText,
  migrate,
  moveSheet,
  nextSheetName,
  parseDelimited,
  rangeToTsv,
  renameRefs,
  renameSheet,
  rowsToCells,
  sheetsBook,
  skippedLookalikes,
  type Book,
  type Cells,
} from "./model";

const none = () => undefined;

function run(formula: string, cells: Cells = {}) {
  const all = { ...cells, F20: formula };
  return { display: displayValue("F20", all, none, "Hoja 1"), error: cellError("F20", all, none, "Hoja 1") };
}

describe("formulas", () => {
  it.each([
    ["=0.1+0.2-0.3", "0"],
    ["=1/3", "0.333333"],
    ["=2+2*3", "8"],
    ["=(2+2)*3", "12"],
    ["=--2", "2"],
    ["=-2*-3", "6"],
    ["=10/4", "2.5"],
    ["=.5+1.", "1.5"],
    ["=COUNT()", "0"],
    ["=PRODUCT()", "1"],
    ["=SUM(1,2,3)", "6"],
    ["=avg(2,4)", "3"],
    ["=MEDIAN(5,1,3)", "3"],
    ["=MEDIAN(4,1,3,2)", "2.5"],
    ["=ROUND(2.5)", "3"],
    ["=ROUND(-2.5)", "-2"],
    ["=ROUND(3.14159, 2)", "3.14"],
    ["=ROUND(1234, -2)", "1200"],
    ["=ABS(-4)", "4"],
    ["=MIN(3,1,2)+MAX(3,1,2)", "4"],
    ["=0.000000001", "1e-9"],
    ["=1000000*3", "3000000"],
  ])("%s displays %s", (formula, shown) => {
    expect(run(formula)).toEqual({ display: shown, error: null });
  });

  it.each([
    ["=1/0", "notFinite", undefined],
    ["=2^3", "syntax", "^3"],
    ["=+2", "syntax", "+"],
    ["=1e3", "syntax", "E3"],
    ["=(1+2", "syntax", ")"],
    ["=1+", "syntax", undefined],
    ["=B1:B3", "syntax", ":"],
    ["=SUM(A1:ZZ)", "syntax", "ZZ"],
    ["=G1", "syntax", "G1"],
    ["=A21", "syntax", "A21"],
    ["=FOO(1)", "unknownFunc", "FOO"],
    ["=AVERAGE()", "emptyRange", "AVERAGE"],
    ["=MIN(A1:A3)", "emptyRange", "MIN"],
    ["=Nowhere!A1", "unknownSheet", "Nowhere"],
    ["=A1*2", "notANumber", "A1"],
    ["=SUM(1 2)", "syntax", "2"],
    ["=1 @ 2", "syntax", "@ 2"],
    ["=SUM(", "syntax", undefined],
    ["=SUM(1) #", "syntax", "#"],
    // Errors in the order a left-to-right evaluation meets them.
    ["=A1 + XYZ", "notANumber", "A1"],
    ["=1 + XYZ", "syntax", "XYZ"],
    ["=FOO(A1", "unknownFunc", "FOO"],
    ["=1/0 + FOO(1)", "unknownFunc", "FOO"],
    ["=A1 + Q!G5", "notANumber", "A1"],
    ["=2 + Q!G5", "syntax", "G5"],
  ])("%s is %s near %s", (formula, code, detail) => {
    const shown = run(formula, { A1: "abc" });
    expect(shown.display).toBe("#ERR");
    expect(shown.error).toEqual(detail === undefined ? { code } : { code, detail });
  });

  it("cuts the rest of an unreadable text to 12 characters", () => {
    expect(run("=1 + $abcdefghijklmnop").error).toEqual({ code: "syntax", detail: "$abcdefghijk" });
  });

  it("sums ranges of numbers and formulas and skips text", () => {
    const cells = { A1: "1", A2: "=A1*2", A3: "text", A4: " 4 ", B1: "" };
    expect(run("=SUM(A1:B4)", cells).display).toBe("7");
    expect(run("=COUNT(a4:a1)", cells).display).toBe("3");
    expect(run("=SUM(A1:A3)", { A1: "x", A2: "y", A3: "z" }).display).toBe("0");
    expect(run("=AVERAGE(A1:A3)", { A1: "x", A2: "y", A3: "z" }).error).toEqual({ code: "emptyRange", detail: "AVERAGE" });
  });

  it("reads hexadecimal and Infinity cells as the platform converts them", () => {
    expect(run("=A1+1", { A1: "0x10" }).display).toBe("17");
    expect(run("=A1", { A1: "Infinity" }).error).toEqual({ code: "notFinite" });
  });

  it("resolves references across sheets, quoted or bare", () => {
    const book: Book = {
      version: 2,
      activeId: "a",
      sheets: [
        { id: "a", name: "Main", cells: { A1: "='Ventas 2024'!B2 + Datos!a1", A2: "=SUM(Datos!A1:B2)", A3: "=Main!A2" } },
        { id: "b", name: "Ventas 2024", cells: { B2: "10" } },
        { id: "c", name: "Datos", cells: { A1: "1", B2: "=A1+1" } },
      ],
    };
    const lookup = sheetsBook(book);
    const cells = book.sheets[0]!.cells;
    expect(["A1", "A2", "A3"].map((id) => displayValue(id, cells, lookup, "Main"))).toEqual(["11", "3", "3"]);
  });

  it("does not throw on values the store should not hold", () => {
    const cells = { A1: 5, A2: null, A3: "=A1+1" } as unknown as Cells;
    expect(displayValue("A3", cells, none, "S")).toBe("6");
  });
});

describe("cycles", () => {
  it.each<[string, Cells, string[]]>([
    ["itself", { A1: "=A1" }, ["A1"]],
    ["a pair", { A1: "=B1", B1: "=A1" }, ["A1", "B1"]],
    ["a loop through a range", { A1: "=SUM(A2:A3)", A2: "1", A3: "=A1+1" }, ["A1", "A3"]],
    ["a cell that uses a loop", { A1: "=B1", B1: "=A1", C1: "=A1+1" }, ["A1", "B1", "C1"]],
  ])("marks every cell of %s", (_name, cells, marked) => {
    const view = evaluateSheet(cells, none, "S");
    for (const id of marked) {
      expect(view.display[id]).toBe("#CIRC");
      expect(view.errors[id]?.code).toBe("cycle");
    }
  });

  it("keeps the rest of the sheet working beside a broken cell and a loop", () => {
    const view = evaluateSheet({ A1: "=A1", A2: "=2^", A3: "=3*4" }, none, "S");
    expect([view.display.A1, view.display.A2, view.display.A3]).toEqual(["#CIRC", "#ERR", "12"]);
  });

  it("gives the same results with one shared evaluation as cell by cell", () => {
    const cells: Cells = { A1: "1", B1: "=A1+B2", B2: "=B1", C1: "=SUM(A1:A20)", C2: "=C1*C1", D1: "=Q!A1", D2: "=1/0", E1: "x", E2: "=E1" };
    const view = evaluateSheet(cells, none, "S");
    for (const id of CELL_IDS) {
      expect(view.display[id]).toBe(displayValue(id, cells, none, "S"));
      expect(view.errors[id]?.code).toBe(cellError(id, cells, none, "S")?.code);
    }
  });

  it("stays linear on sums over sums", () => {
    const cells: Cells = {};
    // Each row sums the whole row above: 6^19 paths without the memo.
    for (const id of CELL_IDS) {
      const row = Number(id.slice(1));
      cells[id] = row === 1 ? "1" : `=SUM(A${row - 1}:F${row - 1})`;
    }
    const view = evaluateSheet(cells, none, "S");
    expect(view.display.A2).toBe("6");
    expect(view.display.F20).toBe(String(6 ** 19));
  });
});

describe("cell ids", () => {
  it.each([
    ["a7", true],
    ["F20", true],
    ["A01", true],
    ["G1", false],
    ["A0", false],
    ["A21", false],
    ["A001", false],
    ["AA1", false],
  ])("isRef(%s) is %s", (text, valid) => expect(isRef(text)).toBe(valid));
});

describe("numbers on screen", () => {
  it.each([
    [1 / 3, "0.333333"],
    [2, "2"],
    [1e-9, "1e-9"],
    [-0.5, "-0.5"],
    [Infinity, "#ERR"],
    [NaN, "#ERR"],
  ])("formatCalcNumber(%s) is %s", (x, shown) => expect(formatCalcNumber(x)).toBe(shown));

  it("groups plain decimals by the default locale and leaves other texts", () => {
    const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 6 }).format(1234.5);
    expect(formatNumber("1234.5", "thousands")).toBe(grouped);
    expect(formatNumber("1234.5", "currency")).toBe(
      `$ ${new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(1234.5)}`,
    );
    expect(formatNumber("1234.5", "plain")).toBe("1234.5");
    expect(formatNumber("#ERR", "currency")).toBe("#ERR");
    expect(formatNumber("1e-9", "thousands")).toBe("1e-9");
  });

  it.each([
    ["1,5", true],
    ["1.234,5", true],
    ["1.234.567", true],
    ["-1,234.5", true],
    ["15%", true],
    ["1.234,5 %", true],
    ["1.234", false],
    ["1.5", false],
    ["abc", false],
    ["1,,5", false],
  ])("looksNumericText(%s) is %s", (text, looks) => expect(looksNumericText(text)).toBe(looks));

  it("lists the look-alike cells a range formula skips", () => {
    const book: Book = {
      version: 2,
      activeId: "a",
      sheets: [
        { id: "a", name: "S", cells: { A1: "1,5", A2: "2", A3: "=SUM(A1:A2)+SUM(A1:A2)+SUM(Q!A1:A2)", A4: "=A1*2", A5: "=SUM(A1:A2)+X!A1" } },
        { id: "b", name: "Q", cells: { A1: "15%", A2: "word" } },
      ],
    };
    const lookup = sheetsBook(book);
    const cells = book.sheets[0]!.cells;
    expect(looksNumericText("1,5")).toBe(true);
    expect(skippedLookalikes("A3", cells, lookup, "S")).toEqual(["A1", "Q!A1"]);
    expect(cellError("A4", cells, lookup, "S")).toEqual({ code: "notANumber", detail: "A1" });
    expect(skippedLookalikes("A5", cells, lookup, "S")).toEqual([]);
  });

  it("aggregates counted, skipped and empty cells", () => {
    const cells = { A1: "1", A2: "=A1*3", A3: "text", A4: "=1/0", A5: "=B9+", A6: "" };
    expect(aggregate(["A1", "A2", "A3", "A4", "A5", "A6"], cells, none, "S")).toEqual({ sum: 4, count: 2, avg: 2, skipped: 3 });
    expect(aggregate(["A3"], cells, none, "S")).toEqual({ sum: 0, count: 0, avg: null, skipped: 1 });
  });
});

describe("the book", () => {
  it.each<[string, unknown, string, Book]>([
    ["nothing stored", undefined, "Hoja", CALC_DEFAULTS],
    [
      "a version 1 store",
      { version: 1, cells: { A1: "3" } },
      "Hoja",
      { version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells: { A1: "3" } }], activeId: "s1" },
    ],
    ["the untouched default in English", CALC_DEFAULTS, "Sheet", { version: 2, sheets: [{ id: "s1", name: "Sheet 1", cells: {} }], activeId: "s1" }],
    [
      "a touched Spanish book in English",
      { version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells: { A1: "" } }], activeId: "s1" },
      "Sheet",
      { version: 2, sheets: [{ id: "s1", name: "Hoja 1", cells: { A1: "" } }], activeId: "s1" },
    ],
    [
      "bad sheets, a bad format, an unknown active id and widths",
      {
        version: 2,
        sheets: [null, { id: 3 }, { id: "x", name: 7, cells: [], format: "weird" }, { id: "y", format: "currency" }],
        activeId: "z",
        colWidths: { A: 10, B: 900.4, G: 50, C: "60" },
      },
      "Hoja",
      {
        version: 2,
        sheets: [
          { id: "x", name: "7", cells: {} },
          { id: "y", name: "Hoja", cells: {}, format: "currency" },
        ],
        activeId: "x",
        colWidths: { A: 44, B: 480 },
      },
    ],
    ["only bad sheets", { version: 2, sheets: [1, 2] }, "Sheet", { version: 2, sheets: [{ id: "s1", name: "Sheet 1", cells: {} }], activeId: "s1" }],
  ])("migrates %s", (_name, stored, base, book) => {
    expect(migrate(stored, base as "Hoja" | "Sheet")).toEqual(book);
  });

  const three = (): Book => ({
    version: 2,
    activeId: "b",
    sheets: [
      { id: "a", name: "Hoja 1", cells: { A1: "=Datos!A1", A2: "=datos!b2+'Datos'!C3" } },
      { id: "b", name: "Datos", cells: { A1: "5", B1: "=Datos!A1" } },
      { id: "c", name: "Otra", cells: {} },
    ],
  });

  it.each([
    ["Ventas", "=Ventas!A1", "=Ventas!b2+Ventas!C3"],
    ["Ventas 2024", "='Ventas 2024'!A1", "='Ventas 2024'!b2+'Ventas 2024'!C3"],
    ["O'Brien", "=Datos!A1", "=datos!b2+'Datos'!C3"],
  ])("renaming Datos to %s rewrites the formulas that point at it", (name, first, second) => {
    const book = renameSheet(three(), "b", name);
    expect(book.sheets[1]!.name).toBe(name);
    expect(book.sheets[0]!.cells).toEqual({ A1: first, A2: second });
  });

  it("leaves a formula unknownSheet after a rename it could not follow", () => {
    const book = renameSheet(three(), "b", "O'Brien");
    expect(cellError("A1", book.sheets[0]!.cells, sheetsBook(book), "Hoja 1")).toEqual({ code: "unknownSheet", detail: "Datos" });
  });

  it("makes a name unique case-insensitively", () => {
    expect(renameSheet(three(), "c", "DATOS").sheets[2]!.name).toBe("DATOS 2");
    expect(renameSheet(three(), "c", "  ").sheets[2]!.name).toBe("Otra");
    expect(nextSheetName(three(), "Hoja")).toBe("Hoja 2");
  });

  it("adds up to six sheets and refuses the seventh", () => {
    let book = three();
    for (let n = 0; n < 5; n++) book = addSheet(book, `n${n}`, undefined, "Hoja");
    expect(book.sheets.map((sheet) => sheet.name)).toEqual(["Hoja 1", "Datos", "Otra", "Hoja 2", "Hoja 3", "Hoja 4"]);
    expect(book.activeId).toBe("n2");
    expect(duplicateSheet(book, "a", "dup")).toBe(book);
  });

  it("deletes a sheet but never the last one", () => {
    const book = deleteSheet(three(), "b");
    expect(book.sheets.map((sheet) => sheet.id)).toEqual(["a", "c"]);
    expect(book.activeId).toBe("a");
    const single = deleteSheet(deleteSheet(book, "a"), "c");
    expect(single.sheets.map((sheet) => sheet.id)).toEqual(["c"]);
  });

  it("duplicates a sheet after its source with the formulas pointing at the copy", () => {
    const book = duplicateSheet({ ...three(), sheets: three().sheets.map((s) => (s.id === "b" ? { ...s, format: "currency" as const } : s)) }, "b", "d");
    expect(book.sheets.map((sheet) => sheet.name)).toEqual(["Hoja 1", "Datos", "Datos copia", "Otra"]);
    expect(book.sheets[2]).toEqual({ id: "d", name: "Datos copia", cells: { A1: "5", B1: "='Datos copia'!A1" }, format: "currency" });
    expect(book.sheets[1]!.cells.B1).toBe("=Datos!A1");
    expect(book.activeId).toBe("d");
  });

  it.each([
    ["a", "c", ["b", "c", "a"]],
    ["c", "a", ["c", "a", "b"]],
    ["a", "b", ["b", "a", "c"]],
  ])("moves %s onto %s", (from, to, order) => {
    expect(moveSheet(three(), from, to).sheets.map((sheet) => sheet.id)).toEqual(order);
  });

  it("rewrites only formulas and only the named sheet", () => {
    expect(renameRefs("Datos!A1", "Datos", "X")).toBe("Datos!A1");
    expect(renameRefs("=XDatos!A1+Datos ! a1", "Datos", "X")).toBe("=XDatos!A1+X ! a1");
  });
});

describe("fill", () => {
  it("fills a formula down with its rows shifted", () => {
    expect(fillDown({ A1: "=B1*2" }, "A1", "A3")).toEqual({ A1: "=B1*2", A2: "=B2*2", A3: "=B3*2" });
  });

  it("shifts past the grid, which then shows #ERR", () => {
    const cells = fillDown({ A19: "=b20+'Q1 x'!C1+SUM(Q1!A1:A2)" }, "A19", "A20");
    expect(cells.A20).toBe("=B21+'Q1 x'!C2+SUM(Q1!A2:A3)");
    expect(displayValue("A20", cells, none, "S")).toBe("#ERR");
  });

  it("copies text, clears below an empty top and ignores a single row", () => {
    expect(fillDown({ A1: "hi", B2: "x", B3: "y" }, "A1", "B3")).toEqual({ A1: "hi", A2: "hi", A3: "hi" });
    const cells = { A1: "=B1" };
    expect(fillDown(cells, "A1", "C1")).toBe(cells);
    expect(fillRight(cells, "A1", "A5")).toBe(cells);
  });

  it("fills right with the columns shifted", () => {
    expect(fillRight({ A1: "=A2+SUM(A3:B3)", A2: "5" }, "A1", "C2")).toEqual({
      A1: "=A2+SUM(A3:B3)",
      B1: "=B2+SUM(B3:C3)",
      C1: "=C2+SUM(C3:D3)",
      A2: "5",
      B2: "5",
      C2: "5",
    });
  });
});

describe("delimited text", () => {
  it.each<[string, string, string[][]]>([
    ["empty", "", []],
    [
      "CSV with quotes",
      'a,"b, c","say ""hi"""\r\n1,2\n\n',
      [
        ["a", "b, c", 'say "hi"'],
        ["1", "2"],
      ],
    ],
    ["CSV with a line break inside quotes", '"x\ny",z', [["x\ny", "z"]]],
    [
      "TSV keeping quotes",
      'a\t"b"\n"c\td',
      [
        ["a", '"b"'],
        ['"c', "d"],
      ],
    ],
    ["a tab inside quotes only", '"a\tb",c', [["a\tb", "c"]]],
  ])("parses %s", (_name, text, rows) => expect(parseDelimited(text)).toEqual(rows));

  it("places rows from an origin, trimming and clipping", () => {
    const rows = Array.from({ length: 25 }, (_, r) => [String(r + 1)]);
    const placed = rowsToCells(rows, "A1");
    expect(Object.keys(placed.cells)).toHaveLength(20);
    expect(placed.cells.A20).toBe("20");
    expect(placed.clipped).toBe(true);
    expect(rowsToCells([[" 1 ", "", "3"]], "C5")).toEqual({ cells: { C5: "1", E5: "3" }, clipped: false });
    expect(rowsToCells([["1", "2", "3"]], "E1")).toEqual({ cells: { E1: "1", F1: "2" }, clipped: true });
  });

  it("exports the used rectangle of display values", () => {
    const cells = { A1: "name", B2: "=1+1", C1: 'a "b", c', A3: "" };
    expect(gridToTsv(cells, none, "S")).toBe('name\t\ta "b", c\n\t2\t');
    expect(gridToCsv(cells, none, "S")).toBe('name,,"a ""b"", c"\n,2,');
    expect(gridToCsv({}, none, "S")).toBe("");
    expect(rangeToTsv(cells, "B2", "A1", none, "S")).toBe("name\t\n\t2");
  });

  it("round-trips a grid through CSV", () => {
    const cells = { A1: "x, y", B1: 'q"', A2: "3" };
    expect(rowsToCells(parseDelimited(gridToCsv(cells, none, "S")), "A1").cells).toEqual(cells);
  });
});
