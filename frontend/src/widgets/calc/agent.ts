import { requireText } from "../agent/args";
import { CELL_IDS, Evaluation, activeSheet, asFormula, formatNumber, isFormulaText, rawOf, sheetsBook, type Book, type Sheet } from "./model";

// The bodies of the widget's agent actions, over a book already read.

export function chooseSheet(book: Book, wanted: unknown): Sheet {
  const name = wanted === null || wanted === undefined ? "" : String(wanted);
  if (name.trim() === "") return activeSheet(book);
  const found = book.sheets.find((sheet) => sheet.name.toLowerCase() === name.toLowerCase());
  if (found) return found;
  const available = book.sheets.map((sheet) => `"${sheet.name}"`).join(", ");
  throw new Error(`No sheet named "${name}". Available sheets: ${available}.`);
}

export const EVAL_CELL = "__EVAL__";

export interface EvalAnswer {
  expression: string;
  sheet: string;
  result: string;
  error?: string;
  errorDetail?: string;
}

export function calcEval(book: Book, input: Record<string, unknown>): EvalAnswer {
  const expression = asFormula(requireText(input.expression, "expression"));
  const sheet = chooseSheet(book, input.sheet);
  const cells = { ...sheet.cells, [EVAL_CELL]: expression };
  const evaluation = new Evaluation(sheetsBook(book));
  const answer: EvalAnswer = { expression, sheet: sheet.name, result: evaluation.display(EVAL_CELL, cells, sheet.name) };
  const error = evaluation.error(EVAL_CELL, cells, sheet.name);
  if (error) {
    answer.error = error.code;
    if (error.detail !== undefined) answer.errorDetail = error.detail;
  }
  return answer;
}

export interface SheetAnswer {
  sheet: string;
  sheets: string[];
  format: string;
  cells: { cell: string; raw: string; value: string; display: string; isFormula: boolean }[];
}

export function calcGetSheet(book: Book, input: Record<string, unknown>): SheetAnswer {
  const sheet = chooseSheet(book, input.sheet);
  const evaluation = new Evaluation(sheetsBook(book));
  const cells: SheetAnswer["cells"] = [];
  for (const cell of CELL_IDS) {
    const raw = rawOf(sheet.cells, cell).trim();
    if (raw === "") continue;
    const value = evaluation.display(cell, sheet.cells, sheet.name);
    cells.push({ cell, raw, value, display: formatNumber(value, sheet.format), isFormula: isFormulaText(raw) });
  }
  return { sheet: sheet.name, sheets: book.sheets.map((entry) => entry.name), format: sheet.format ?? "plain", cells };
}
