import { describe, expect, it } from "vitest";
import { calcEval, calcGetSheet } from "./agent";
import type { Book } from "./model";

const book: Book = {
  version: 2,
  activeId: "b",
  sheets: [
    { id: "a", name: "Hoja 1", cells: { A1: "2", A2: "3" } },
    { id: "b", name: "Ventas", cells: { A1: " 10 ", A2: "=A1*2", B1: "1,5", C3: "", F20: "=F20" }, format: "currency" },
  ],
};

describe("calc_eval", () => {
  it.each<[Record<string, unknown>, object]>([
    [{ expression: "2+2*3" }, { expression: "=2+2*3", sheet: "Ventas", result: "8" }],
    [{ expression: "  =SUM(A1:A2) " }, { expression: "=SUM(A1:A2)", sheet: "Ventas", result: "30" }],
    [
      { expression: "SUM(A1:A2)", sheet: "hoja 1" },
      { expression: "=SUM(A1:A2)", sheet: "Hoja 1", result: "5" },
    ],
    [
      { expression: "A1+'Hoja 1'!A2", sheet: "" },
      { expression: "=A1+'Hoja 1'!A2", sheet: "Ventas", result: "13" },
    ],
    [{ expression: "B1*2" }, { expression: "=B1*2", sheet: "Ventas", result: "#ERR", error: "notANumber", errorDetail: "B1" }],
    [{ expression: "F20" }, { expression: "=F20", sheet: "Ventas", result: "#CIRC", error: "cycle", errorDetail: "F20" }],
    [{ expression: "1/0" }, { expression: "=1/0", sheet: "Ventas", result: "#ERR", error: "notFinite" }],
    [{ expression: "__EVAL__" }, { expression: "=__EVAL__", sheet: "Ventas", result: "#ERR", error: "syntax", errorDetail: "__EVAL__" }],
  ])("answers %j", (input, answer) => {
    expect(calcEval(book, input)).toEqual(answer);
  });

  it.each<[Record<string, unknown>, string]>([
    [{}, "Missing 'expression' argument."],
    [{ expression: null }, "Missing 'expression' argument."],
    [{ expression: "   " }, "'expression' is empty: it arrived as whitespace only. Send actual content."],
    [{ expression: "1", sheet: "Nope" }, 'No sheet named "Nope". Available sheets: "Hoja 1", "Ventas".'],
  ])("refuses %j", (input, message) => {
    expect(() => calcEval(book, input)).toThrow(message);
  });
});

describe("calc_get_sheet", () => {
  it("lists the non-empty cells in grid order with their values", () => {
    expect(calcGetSheet(book, {})).toEqual({
      sheet: "Ventas",
      sheets: ["Hoja 1", "Ventas"],
      format: "currency",
      cells: [
        { cell: "A1", raw: "10", value: "10", display: `$ ${new Intl.NumberFormat(undefined, { minimumFractionDigits: 2 }).format(10)}`, isFormula: false },
        { cell: "B1", raw: "1,5", value: "1,5", display: "1,5", isFormula: false },
        { cell: "A2", raw: "=A1*2", value: "20", display: `$ ${new Intl.NumberFormat(undefined, { minimumFractionDigits: 2 }).format(20)}`, isFormula: true },
        { cell: "F20", raw: "=F20", value: "#CIRC", display: "#CIRC", isFormula: true },
      ],
    });
  });

  it("reads a named sheet in plain format and refuses an unknown one", () => {
    expect(calcGetSheet(book, { sheet: "HOJA 1" })).toMatchObject({ sheet: "Hoja 1", format: "plain" });
    expect(() => calcGetSheet(book, { sheet: "x" })).toThrow('No sheet named "x". Available sheets: "Hoja 1", "Ventas".');
  });
});
