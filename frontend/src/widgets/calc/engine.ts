// Kept as one file because the tokenizer, the grammar's functions and the
// value rules are one parser, each step calling the others.
// The formula engine of the spreadsheet: tokens, a recursive-descent
// evaluator and the cell values it gives. Pure; the book lives in model.ts.

export const COLS = ["A", "B", "C", "D", "E", "F"] as const;
export const ROWS = Array.from({ length: 20 }, (_, index) => index + 1);
export const CELL_IDS: string[] = ROWS.flatMap((row) => COLS.map((col) => `${col}${row}`));
export const FUNC_NAMES = ["SUM", "AVERAGE", "MIN", "MAX", "COUNT", "PRODUCT", "MEDIAN", "ROUND", "ABS"] as const;

export type CalcErrorCode = "cycle" | "unknownSheet" | "unknownFunc" | "notANumber" | "emptyRange" | "notFinite" | "syntax";

export class CalcError extends Error {
  readonly code: CalcErrorCode;
  readonly detail?: string;
  constructor(code: CalcErrorCode, detail?: string) {
    super(detail === undefined ? code : `${code}: ${detail}`);
    this.name = "CalcError";
    this.code = code;
    if (detail !== undefined) this.detail = detail;
  }
}

export type Cells = Record<string, string>;
// An exact sheet name to that sheet's cells.
export type SheetLookup = (name: string) => Cells | undefined;

const REF = /^[A-Fa-f](\d{1,2})$/;

// One letter A–F and a row 1–20 in one or two digits, any case.
export function isRef(text: string): boolean {
  const match = REF.exec(text);
  if (!match) return false;
  const row = Number(match[1]);
  return row >= 1 && row <= 20;
}

// "a07" → "A7".
export function canonicalRef(text: string): string {
  return `${text[0]!.toUpperCase()}${Number(text.slice(1))}`;
}

export function colIndex(cellId: string): number {
  return cellId.toUpperCase().charCodeAt(0) - 65;
}

export function rowNumber(cellId: string): number {
  return Number(cellId.slice(1));
}

export function cellAt(col: number, row: number): string {
  return `${String.fromCharCode(65 + col)}${row}`;
}

// The rectangle spanned by two cells, row by row.
export function expandRange(a: string, b: string): string[] {
  const c1 = Math.min(colIndex(a), colIndex(b));
  const c2 = Math.max(colIndex(a), colIndex(b));
  const r1 = Math.min(rowNumber(a), rowNumber(b));
  const r2 = Math.max(rowNumber(a), rowNumber(b));
  const ids: string[] = [];
  for (let row = r1; row <= r2; row++) for (let col = c1; col <= c2; col++) ids.push(cellAt(col, row));
  return ids;
}

// Raw text of a cell, whatever the store holds there.
export function rawOf(cells: Cells, id: string): string {
  const value: unknown = cells[id];
  if (typeof value === "string") return value;
  return value === undefined || value === null ? "" : String(value);
}

export function isNumberText(trimmed: string): boolean {
  return trimmed !== "" && !Number.isNaN(Number(trimmed));
}

export function isFormulaText(raw: string): boolean {
  return raw.trim().startsWith("=");
}

// ---- tokens ----

// `cell` is the canonical id of a word that is a valid cell id (none for
// other words), and of a sheet-qualified reference whose cell is valid.
export type Token = { kind: "ref"; sheet: string; cell: string; valid: string | null } | { kind: "tok"; text: string; cell: string | null };

const QUALIFIED = /\s*(?:'([^']*)'|([A-Za-z_][A-Za-z0-9_]*))\s*!\s*([A-Za-z]\d{1,2})/y;
const PLAIN = /\s*(\d+\.?\d*|\.\d+|[A-Za-z][A-Za-z0-9]*|[+\-*/(),:])/y;

export function tokenize(body: string): Token[] {
  const tokens: Token[] = [];
  let at = 0;
  for (;;) {
    while (at < body.length && /\s/.test(body[at]!)) at++;
    if (at >= body.length) return tokens;
    QUALIFIED.lastIndex = at;
    const qualified = QUALIFIED.exec(body);
    if (qualified) {
      const cell = qualified[3]!.toUpperCase();
      tokens.push({ kind: "ref", sheet: qualified[1] ?? qualified[2]!, cell, valid: isRef(cell) ? canonicalRef(cell) : null });
      at = QUALIFIED.lastIndex;
      continue;
    }
    PLAIN.lastIndex = at;
    const plain = PLAIN.exec(body);
    if (!plain) throw new CalcError("syntax", body.slice(at).trim().slice(0, 12));
    const text = plain[1]!.toUpperCase();
    tokens.push({ kind: "tok", text, cell: isRef(text) ? canonicalRef(text) : null });
    at = PLAIN.lastIndex;
  }
}

const tokenCache = new Map<string, Token[] | CalcError>();
const TOKEN_CACHE_MAX = 4096;

// Tokens of a trimmed formula, "=" included.
function tokensOf(formula: string): Token[] {
  let cached = tokenCache.get(formula);
  if (cached === undefined) {
    try {
      cached = tokenize(formula.slice(1));
    } catch (error) {
      cached = error instanceof CalcError ? error : new CalcError("syntax");
    }
    if (tokenCache.size >= TOKEN_CACHE_MAX) tokenCache.clear();
    tokenCache.set(formula, cached);
  }
  if (cached instanceof CalcError) throw cached;
  return cached;
}

// ---- arithmetic and functions ----

export function addSub(a: number, b: number, subtract: boolean): number {
  const result = subtract ? a - b : a + b;
  if (result !== 0 && Math.abs(result) < 1e-12 * Math.max(Math.abs(a), Math.abs(b))) return 0;
  return result;
}

function needSome(name: string, values: number[]): void {
  if (values.length === 0) throw new CalcError("emptyRange", name);
}

function total(values: number[]): number {
  let sum = 0;
  for (let i = 0; i < values.length; i++) sum += values[i]!;
  return sum;
}

function applyFunction(name: string, values: number[]): number {
  switch (name) {
    case "SUM":
      return total(values);
    case "PRODUCT":
      return values.reduce((product, x) => product * x, 1);
    case "COUNT":
      return values.length;
    case "AVERAGE":
    case "AVG":
      needSome(name, values);
      return total(values) / values.length;
    case "MIN":
      needSome(name, values);
      return Math.min(...values);
    case "MAX":
      needSome(name, values);
      return Math.max(...values);
    case "MEDIAN": {
      needSome(name, values);
      const sorted = [...values].sort((x, y) => x - y);
      const middle = Math.floor(sorted.length / 2);
      return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
    }
    case "ROUND": {
      needSome(name, values);
      const scale = 10 ** Math.trunc(values[1] ?? 0);
      return Math.round(values[0]! * scale) / scale;
    }
    case "ABS":
      needSome(name, values);
      return Math.abs(values[0]!);
    default:
      throw new CalcError("unknownFunc", name);
  }
}

const KNOWN = new Set<string>([...FUNC_NAMES, "AVG"]);

// ---- evaluation ----

// One recalculation: every cell is evaluated at most once, so formulas over
// formulas stay linear. A cell being evaluated is in `visiting`; meeting it
// again is a cycle.
interface SheetMemo {
  // By index in CELL_IDS; other ids (a virtual cell) in `others`.
  values: (number | CalcError | undefined)[];
  visiting: Uint8Array;
  others: Map<string, number | CalcError>;
  othersVisiting: Set<string>;
}

const CELL_INDEX = new Map(CELL_IDS.map((id, index) => [id, index]));

export class Evaluation {
  private readonly memo = new Map<string, SheetMemo>();
  private depth = 0;

  constructor(
    private readonly lookup: SheetLookup,
    // Receives the range cells the outermost formula skipped as text.
    private readonly onSkipped?: (sheet: string, cell: string, raw: string) => void,
  ) {}

  private lastName: string | null = null;
  private lastMemo: SheetMemo | null = null;

  private sheetMemo(sheetName: string): SheetMemo {
    if (sheetName === this.lastName && this.lastMemo) return this.lastMemo;
    let memo = this.memo.get(sheetName);
    if (!memo) {
      memo = { values: new Array(CELL_IDS.length), visiting: new Uint8Array(CELL_IDS.length), others: new Map(), othersVisiting: new Set() };
      this.memo.set(sheetName, memo);
    }
    this.lastName = sheetName;
    this.lastMemo = memo;
    return memo;
  }

  // The value of a cell; throws a CalcError.
  value(cellId: string, cells: Cells, sheetName: string): number {
    const memo = this.sheetMemo(sheetName);
    const index = CELL_INDEX.get(cellId);
    const known = index === undefined ? memo.others.get(cellId) : memo.values[index];
    if (known !== undefined) {
      if (known instanceof CalcError) throw known;
      return known;
    }
    const trimmed = rawOf(cells, cellId).trim();
    if (trimmed === "") return 0;
    if (trimmed.charCodeAt(0) !== 61 /* = */) {
      if (isNumberText(trimmed)) return Number(trimmed);
      throw new CalcError("notANumber", cellId);
    }
    if (index === undefined ? memo.othersVisiting.has(cellId) : memo.visiting[index] === 1) throw new CalcError("cycle", cellId);
    if (index === undefined) memo.othersVisiting.add(cellId);
    else memo.visiting[index] = 1;
    this.depth++;
    let result: number | CalcError;
    try {
      const program = programOf(trimmed);
      result =
        program === null
          ? new FormulaRun(this, tokensOf(trimmed), cells, sheetName, this.depth === 1).run()
          : program({ evaluation: this, cells, sheetName, outermost: this.depth === 1 });
    } catch (error) {
      result = error instanceof CalcError ? error : new CalcError("syntax");
    }
    this.depth--;
    if (index === undefined) {
      memo.othersVisiting.delete(cellId);
      memo.others.set(cellId, result);
    } else {
      memo.visiting[index] = 0;
      memo.values[index] = result;
    }
    if (result instanceof CalcError) throw result;
    return result;
  }

  sheetCells(name: string, cells: Cells, sheetName: string): Cells {
    if (name === sheetName) return cells;
    const found = this.lookup(name);
    if (!found) throw new CalcError("unknownSheet", name);
    return found;
  }

  skipped(sheet: string, cell: string, raw: string): void {
    this.onSkipped?.(sheet, cell, raw);
  }

  // Display text and error of one cell.
  display(cellId: string, cells: Cells, sheetName: string): string {
    const raw = rawOf(cells, cellId);
    if (!isFormulaText(raw)) return raw.trim();
    const error = this.error(cellId, cells, sheetName);
    if (error === null) return formatCalcNumber(this.value(cellId, cells, sheetName));
    return error.code === "cycle" ? "#CIRC" : "#ERR";
  }

  error(cellId: string, cells: Cells, sheetName: string): { code: CalcErrorCode; detail?: string } | null {
    if (!isFormulaText(rawOf(cells, cellId))) return null;
    try {
      const value = this.value(cellId, cells, sheetName);
      return Number.isFinite(value) ? null : { code: "notFinite" };
    } catch (error) {
      if (!(error instanceof CalcError)) return { code: "syntax" };
      return error.detail === undefined ? { code: error.code } : { code: error.code, detail: error.detail };
    }
  }
}

// A position in a formula's tokens, shared by the evaluator and the compiler.
class TokenCursor {
  protected at = 0;

  constructor(protected readonly tokens: Token[]) {}

  protected peek(offset = 0): Token | undefined {
    return this.tokens[this.at + offset];
  }

  protected isTok(token: Token | undefined, text: string): boolean {
    return token?.kind === "tok" && token.text === text;
  }
}

class FormulaRun extends TokenCursor {
  constructor(
    private readonly evaluation: Evaluation,
    tokens: Token[],
    private readonly cells: Cells,
    private readonly sheetName: string,
    private readonly outermost: boolean,
  ) {
    super(tokens);
  }

  run(): number {
    const value = this.expression();
    const left = this.tokens[this.at];
    if (left) throw new CalcError("syntax", tokenText(left));
    return value;
  }

  private expression(): number {
    let value = this.term();
    for (;;) {
      const next = this.peek();
      if (this.isTok(next, "+") || this.isTok(next, "-")) {
        this.at++;
        value = addSub(value, this.term(), this.isTok(next, "-"));
      } else return value;
    }
  }

  private term(): number {
    let value = this.factor();
    for (;;) {
      const next = this.peek();
      if (this.isTok(next, "*")) {
        this.at++;
        value *= this.factor();
      } else if (this.isTok(next, "/")) {
        this.at++;
        value /= this.factor();
      } else return value;
    }
  }

  private factor(): number {
    const token = this.peek();
    if (!token) throw new CalcError("syntax");
    if (token.kind === "ref") {
      this.at++;
      if (token.valid === null) throw new CalcError("syntax", token.cell);
      return this.reference(token.sheet, token.valid);
    }
    const text = token.text;
    if (text === "-") {
      this.at++;
      return -this.factor();
    }
    if (text === "(") {
      this.at++;
      const value = this.expression();
      if (!this.isTok(this.peek(), ")")) throw new CalcError("syntax", ")");
      this.at++;
      return value;
    }
    if (token.cell === null && this.isTok(this.peek(1), "(") && /^[A-Z]+$/.test(text)) {
      this.at += 2;
      return this.call(text);
    }
    this.at++;
    if (token.cell !== null) return this.reference(this.sheetName, token.cell);
    const value = Number(text);
    if (Number.isNaN(value)) throw new CalcError("syntax", text);
    return value;
  }

  // `cell` is a canonical cell id.
  private reference(sheet: string, cell: string): number {
    const cells = this.evaluation.sheetCells(sheet, this.cells, this.sheetName);
    return this.evaluation.value(cell, cells, sheet);
  }

  private call(name: string): number {
    if (!KNOWN.has(name)) throw new CalcError("unknownFunc", name);
    const values: number[] = [];
    if (this.isTok(this.peek(), ")")) {
      this.at++;
    } else {
      for (;;) {
        this.argument(values);
        const next = this.peek();
        if (this.isTok(next, ",")) {
          this.at++;
          continue;
        }
        if (this.isTok(next, ")")) {
          this.at++;
          break;
        }
        throw next ? new CalcError("syntax", tokenText(next)) : new CalcError("syntax");
      }
    }
    try {
      return applyFunction(name, values);
    } catch (error) {
      if (error instanceof CalcError && error.code === "emptyRange") throw new CalcError("emptyRange", name);
      throw error;
    }
  }

  private argument(values: number[]): void {
    const token = this.peek();
    if (token && this.isTok(this.peek(1), ":") && (token.kind === "ref" || token.cell !== null)) {
      this.at += 2;
      const second = this.peek();
      if (!second) throw new CalcError("syntax");
      if (second.kind !== "tok" || second.cell === null) throw new CalcError("syntax", tokenText(second));
      this.at++;
      if (token.kind === "ref") {
        if (token.valid === null) throw new CalcError("syntax", token.cell);
        this.range(token.sheet, token.valid, second.cell, values);
      } else this.range(this.sheetName, token.cell!, second.cell, values);
      return;
    }
    values.push(this.expression());
  }

  private range(sheet: string, first: string, last: string, values: number[]): void {
    collectRange(this.evaluation, this.cells, this.sheetName, this.outermost, sheet, first, last, values);
  }
}

// ---- compiled formulas ----

// A formula that parses becomes a tree of closures, evaluated in the same
// left-to-right order as FormulaRun, which still runs (and reports) every
// formula that does not parse.

interface RunContext {
  evaluation: Evaluation;
  cells: Cells;
  sheetName: string;
  outermost: boolean;
}

type Program = (context: RunContext) => number;
type Argument = (context: RunContext, values: number[]) => void;

class NotParsed extends Error {}

const programCache = new Map<string, Program | null>();

function programOf(formula: string): Program | null {
  let program = programCache.get(formula);
  if (program === undefined) {
    try {
      program = new Compiler(tokensOf(formula)).program();
    } catch {
      program = null;
    }
    if (programCache.size >= TOKEN_CACHE_MAX) programCache.clear();
    programCache.set(formula, program);
  }
  return program;
}

function failing(code: CalcErrorCode, detail?: string): Program {
  return () => {
    throw new CalcError(code, detail);
  };
}

// A range's numbers and formulas go into `values`, row by row; the
// outermost formula reports the texts it passes over.
function collectRange(
  evaluation: Evaluation,
  from: Cells,
  fromSheet: string,
  outermost: boolean,
  sheet: string,
  first: string,
  last: string,
  values: number[],
): void {
  const cells = evaluation.sheetCells(sheet, from, fromSheet);
  const c1 = Math.min(colIndex(first), colIndex(last));
  const c2 = Math.max(colIndex(first), colIndex(last));
  const r1 = Math.min(rowNumber(first), rowNumber(last));
  const r2 = Math.max(rowNumber(first), rowNumber(last));
  for (let row = r1; row <= r2; row++) {
    for (let col = c1; col <= c2; col++) {
      const id = CELL_IDS[(row - 1) * COLS.length + col]!;
      const trimmed = rawOf(cells, id).trim();
      if (trimmed === "") continue;
      if (trimmed.charCodeAt(0) === 61 || isNumberText(trimmed)) values.push(evaluation.value(id, cells, sheet));
      else if (outermost) evaluation.skipped(sheet, id, trimmed);
    }
  }
}

function rangeValues(context: RunContext, sheet: string | null, first: string, last: string, values: number[]): void {
  collectRange(context.evaluation, context.cells, context.sheetName, context.outermost, sheet ?? context.sheetName, first, last, values);
}

class Compiler extends TokenCursor {
  program(): Program {
    const program = this.expression();
    if (this.at < this.tokens.length) throw new NotParsed();
    return program;
  }

  private expression(): Program {
    let program = this.term();
    for (;;) {
      const next = this.peek();
      if (!this.isTok(next, "+") && !this.isTok(next, "-")) return program;
      this.at++;
      const left = program;
      const right = this.term();
      const subtract = this.isTok(next, "-");
      program = (context) => addSub(left(context), right(context), subtract);
    }
  }

  private term(): Program {
    let program = this.factor();
    for (;;) {
      const next = this.peek();
      const left = program;
      if (this.isTok(next, "*")) {
        this.at++;
        const right = this.factor();
        program = (context) => left(context) * right(context);
      } else if (this.isTok(next, "/")) {
        this.at++;
        const right = this.factor();
        program = (context) => left(context) / right(context);
      } else return program;
    }
  }

  private factor(): Program {
    const token = this.peek();
    if (!token) throw new NotParsed();
    this.at++;
    if (token.kind === "ref") {
      if (token.valid === null) return failing("syntax", token.cell);
      const { sheet, valid } = token;
      return (context) => context.evaluation.value(valid, context.evaluation.sheetCells(sheet, context.cells, context.sheetName), sheet);
    }
    const text = token.text;
    if (text === "-") {
      const operand = this.factor();
      return (context) => -operand(context);
    }
    if (text === "(") {
      const inner = this.expression();
      if (!this.isTok(this.peek(), ")")) throw new NotParsed();
      this.at++;
      return inner;
    }
    if (token.cell === null && this.isTok(this.peek(), "(") && /^[A-Z]+$/.test(text)) {
      this.at++;
      return this.call(text);
    }
    if (token.cell !== null) {
      const cell = token.cell;
      return (context) => context.evaluation.value(cell, context.cells, context.sheetName);
    }
    const value = Number(text);
    if (Number.isNaN(value)) throw new NotParsed();
    return () => value;
  }

  private call(name: string): Program {
    const args: Argument[] = [];
    if (this.isTok(this.peek(), ")")) this.at++;
    else {
      for (;;) {
        args.push(this.argument());
        const next = this.peek();
        this.at++;
        if (this.isTok(next, ",")) continue;
        if (this.isTok(next, ")")) break;
        throw new NotParsed();
      }
    }
    if (!KNOWN.has(name)) return failing("unknownFunc", name);
    return (context) => {
      const values: number[] = [];
      for (const arg of args) arg(context, values);
      try {
        return applyFunction(name, values);
      } catch (error) {
        if (error instanceof CalcError && error.code === "emptyRange") throw new CalcError("emptyRange", name);
        throw error;
      }
    };
  }

  private argument(): Argument {
    const token = this.peek();
    if (token && this.isTok(this.peek(1), ":") && (token.kind === "ref" || token.cell !== null)) {
      this.at += 2;
      const second = this.peek();
      if (!second || second.kind !== "tok" || second.cell === null) throw new NotParsed();
      this.at++;
      const last = second.cell;
      if (token.kind === "ref") {
        const { sheet, valid, cell } = token;
        if (valid === null) {
          return () => {
            throw new CalcError("syntax", cell);
          };
        }
        return (context, values) => rangeValues(context, sheet, valid, last, values);
      }
      const first = token.cell!;
      return (context, values) => rangeValues(context, null, first, last, values);
    }
    const expression = this.expression();
    return (context, values) => void values.push(expression(context));
  }
}

function tokenText(token: Token): string {
  return token.kind === "ref" ? `${token.sheet}!${token.cell}` : token.text;
}

// ---- display ----

export function formatCalcNumber(x: number): string {
  if (!Number.isFinite(x)) return "#ERR";
  if (Number.isInteger(x) && Math.abs(x) < 1e21) return String(x);
  const text = x !== 0 && Math.abs(x) < 5e-7 ? x.toPrecision(6) : x.toFixed(6);
  return String(Number(text));
}

// The public, one-cell forms; each makes a fresh evaluation.

export function displayValue(cellId: string, cells: Cells, lookup: SheetLookup, sheetName: string): string {
  return new Evaluation(lookup).display(cellId, cells, sheetName);
}

export function cellError(cellId: string, cells: Cells, lookup: SheetLookup, sheetName: string): { code: CalcErrorCode; detail?: string } | null {
  return new Evaluation(lookup).error(cellId, cells, sheetName);
}

const DECIMAL_COMMA = /^[+-]?\d+,\d+$/;
const DOT_THOUSANDS = /^[+-]?\d{1,3}(?:\.\d{3})+(?:,\d+)?$/;
const COMMA_THOUSANDS = /^[+-]?\d{1,3}(?:,\d{3})+(?:\.\d+)?$/;
const PLAIN_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;

function looksNumber(text: string): boolean {
  return DECIMAL_COMMA.test(text) || DOT_THOUSANDS.test(text) || COMMA_THOUSANDS.test(text);
}

export function looksNumericText(text: string): boolean {
  const trimmed = text.trim();
  if (isNumberText(trimmed)) return false;
  if (looksNumber(trimmed)) return true;
  const percent = /^(.*?)\s*%$/.exec(trimmed);
  if (!percent) return false;
  const body = percent[1]!;
  return looksNumber(body) || PLAIN_NUMBER.test(body);
}

// The range cells a formula skips as text although they look like numbers.
export function skippedLookalikes(cellId: string, cells: Cells, lookup: SheetLookup, sheetName: string): string[] {
  const raw = rawOf(cells, cellId);
  if (!isFormulaText(raw) || !raw.includes(":")) return [];
  const found = new Set<string>();
  const evaluation = new Evaluation(lookup, (sheet, cell, text) => {
    if (looksNumericText(text)) found.add(sheet === sheetName ? cell : `${sheet}!${cell}`);
  });
  try {
    evaluation.value(cellId, cells, sheetName);
  } catch {
    return [];
  }
  return [...found];
}

export interface Aggregate {
  sum: number;
  count: number;
  avg: number | null;
  skipped: number;
}

export function aggregate(cellIds: readonly string[], cells: Cells, lookup: SheetLookup, sheetName: string): Aggregate {
  let sum = 0;
  let count = 0;
  let skipped = 0;
  for (const id of cellIds) {
    const trimmed = rawOf(cells, id).trim();
    if (trimmed === "") continue;
    let value: number;
    try {
      value = new Evaluation(lookup).value(id, cells, sheetName);
    } catch {
      skipped++;
      continue;
    }
    if (!Number.isFinite(value)) {
      skipped++;
      continue;
    }
    sum += value;
    count++;
  }
  return { sum, count, avg: count === 0 ? null : sum / count, skipped };
}
