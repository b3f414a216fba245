// The JSON tool's engine: the widget's own reader that finds the first fault
// and what a round trip loses, and the checking and formatting built on it.
import { fail, messageOf, ok, type Location, type Result, type TextValues } from "./result";

export const INDENT_STYLES = [2, 4, "tab"] as const;
export type IndentStyle = (typeof INDENT_STYLES)[number];

export type JsonFault =
  | "unexpectedEnd"
  | "singleQuote"
  | "unexpectedChar"
  | "trailingComma"
  | "unquotedKey"
  | "expectedColon"
  | "expectedComma"
  | "unterminatedString"
  | "badEscape"
  | "controlInString"
  | "badNumber"
  | "extraContent";

export interface JsonNotes {
  lossy: string[];
  duplicateKeys: string[];
}

interface ScanFault {
  fault: JsonFault;
  offset: number;
  ch?: string;
}

const INVISIBLE = new Set([127, 160, 173, 5760, 8232, 8233, 8239, 8287, 8288, 12288, 65279]);

function isInvisible(code: number): boolean {
  return code < 32 || INVISIBLE.has(code) || (code >= 8192 && code <= 8207);
}

// The character at an offset as the messages show it: invisible ones by code point.
export function shownChar(text: string, offset: number): string {
  const code = text.codePointAt(offset);
  if (code === undefined) return "";
  if (isInvisible(code)) return `U+${code.toString(16).toUpperCase().padStart(4, "0")}`;
  return String.fromCodePoint(code);
}

export function locate(text: string, offset: number): Location {
  let line = 1;
  let lastBreak = -1;
  for (let i = 0; i < offset && i < text.length; i++) {
    if (text.charCodeAt(i) === 10) {
      line++;
      lastBreak = i;
    }
  }
  return { line, column: offset - lastBreak };
}

const MAX_SAFE = BigInt(Number.MAX_SAFE_INTEGER);

function isLossyNumber(literal: string): boolean {
  if (!Number.isFinite(Number(literal))) return true;
  const exponentAt = literal.search(/[eE]/);
  const pointAt = literal.indexOf(".");
  if (exponentAt < 0 && pointAt < 0) {
    const value = BigInt(literal);
    return value > MAX_SAFE || value < -MAX_SAFE;
  }
  let digits = (exponentAt < 0 ? literal : literal.slice(0, exponentAt)).replace("-", "");
  const hasPoint = digits.includes(".");
  digits = digits.replace(".", "").replace(/^0+/, "");
  if (hasPoint) digits = digits.replace(/0+$/, "");
  return digits.length > 17;
}

class Fault {
  constructor(readonly value: ScanFault) {}
}

// The widget's own JSON reader: finds the first fault with its offset, and
// notes what a round trip through the platform's parser loses. Iterative, so
// deep nesting cannot exhaust the stack.
export function scanJson(text: string, start = 0, end = text.length): { fault: ScanFault | null; notes: JsonNotes } {
  const notes: JsonNotes = { lossy: [], duplicateKeys: [] };
  const seenDuplicates = new Set<string>();
  const stack: { closer: "}" | "]"; keys: Set<string> | null }[] = [];
  let i = start;
  const stop = (fault: JsonFault, offset: number, ch?: string): never => {
    throw new Fault(ch === undefined ? { fault, offset } : { fault, offset, ch });
  };
  const skip = () => {
    while (i < end) {
      const c = text.charCodeAt(i);
      if (c !== 32 && c !== 9 && c !== 10 && c !== 13) break;
      i++;
    }
  };
  const isDigit = (c: number) => c >= 48 && c <= 57;
  const isHex = (s: string) => /^[0-9a-fA-F]{4}$/.test(s);
  const readString = (): string => {
    const open = i;
    i++;
    for (;;) {
      if (i >= end) stop("unterminatedString", open);
      const c = text.charCodeAt(i);
      if (c === 34) {
        i++;
        return text.slice(open, i);
      }
      if (c === 92) {
        if (i + 1 >= end) stop("unterminatedString", open);
        const next = text[i + 1]!;
        if (next === "u") {
          if (!isHex(text.slice(i + 2, Math.min(i + 6, end)))) stop("badEscape", i, "u");
          i += 6;
        } else if ('"\\/bfnrt'.includes(next)) {
          i += 2;
        } else {
          stop("badEscape", i, shownChar(text, i + 1));
        }
        continue;
      }
      if (c < 32) stop("controlInString", i);
      i++;
    }
  };
  const readNumber = () => {
    const from = i;
    if (text[i] === "-") i++;
    if (i >= end || !isDigit(text.charCodeAt(i))) stop("badNumber", from);
    if (text[i] === "0") {
      i++;
      if (i < end && isDigit(text.charCodeAt(i))) stop("badNumber", from);
    } else {
      while (i < end && isDigit(text.charCodeAt(i))) i++;
    }
    if (text[i] === ".") {
      i++;
      if (i >= end || !isDigit(text.charCodeAt(i))) stop("badNumber", from);
      while (i < end && isDigit(text.charCodeAt(i))) i++;
    }
    if (text[i] === "e" || text[i] === "E") {
      i++;
      if (text[i] === "+" || text[i] === "-") i++;
      if (i >= end || !isDigit(text.charCodeAt(i))) stop("badNumber", from);
      while (i < end && isDigit(text.charCodeAt(i))) i++;
    }
    const literal = text.slice(from, i);
    if (isLossyNumber(literal)) notes.lossy.push(literal);
  };
  const readKey = (keys: Set<string>) => {
    skip();
    if (i >= end) stop("unexpectedEnd", i);
    const c = text[i];
    if (c === "'") stop("singleQuote", i);
    if (c !== '"') stop("unquotedKey", i, shownChar(text, i));
    const key = JSON.parse(readString()) as string;
    if (keys.has(key)) {
      if (!seenDuplicates.has(key)) {
        seenDuplicates.add(key);
        notes.duplicateKeys.push(key);
      }
    } else {
      keys.add(key);
    }
    skip();
    if (i >= end) stop("unexpectedEnd", i);
    if (text[i] !== ":") stop("expectedColon", i);
    i++;
  };
  try {
    let wantValue = true;
    for (;;) {
      if (wantValue) {
        skip();
        if (i >= end) stop("unexpectedEnd", i);
        const c = text[i]!;
        if (c === "{") {
          i++;
          const keys = new Set<string>();
          stack.push({ closer: "}", keys });
          skip();
          if (text[i] === "}") {
            i++;
            stack.pop();
            wantValue = false;
            continue;
          }
          readKey(keys);
          continue;
        }
        if (c === "[") {
          i++;
          stack.push({ closer: "]", keys: null });
          skip();
          if (text[i] === "]") {
            i++;
            stack.pop();
            wantValue = false;
          }
          continue;
        }
        if (c === '"') readString();
        else if (c === "-" || isDigit(c.charCodeAt(0))) readNumber();
        else if (text.startsWith("true", i)) i += 4;
        else if (text.startsWith("false", i)) i += 5;
        else if (text.startsWith("null", i)) i += 4;
        else if (c === "'") stop("singleQuote", i);
        else stop("unexpectedChar", i, shownChar(text, i));
        wantValue = false;
        continue;
      }
      skip();
      const top = stack[stack.length - 1];
      if (top === undefined) {
        if (i < end) stop("extraContent", i, shownChar(text, i));
        break;
      }
      if (i >= end) stop("unexpectedEnd", i);
      const c = text[i];
      if (c === ",") {
        i++;
        skip();
        if (text[i] === top.closer && i < end) stop("trailingComma", i, top.closer);
        if (top.keys !== null) readKey(top.keys);
        wantValue = true;
        continue;
      }
      if (c === top.closer) {
        i++;
        stack.pop();
        continue;
      }
      stop("expectedComma", i, shownChar(text, i));
    }
    return { fault: null, notes };
  } catch (error) {
    if (error instanceof Fault) return { fault: error.value, notes };
    throw error;
  }
}

function trimmedBounds(text: string): [number, number] {
  const start = text.length - text.trimStart().length;
  return [start, text.trimEnd().length];
}

export function checkJson(text: string): Result<JsonNotes> {
  const [start, end] = trimmedBounds(text);
  if (start >= end) return ok({ lossy: [], duplicateKeys: [] });
  const { fault, notes } = scanJson(text, start, end);
  try {
    JSON.parse(text.slice(start, end));
    return ok(notes);
  } catch (error) {
    if (fault !== null) {
      const values: TextValues = fault.ch === undefined ? {} : { ch: fault.ch };
      return fail(`devtools.errors.json.${fault.fault}`, values, locate(text, fault.offset));
    }
    const msg = messageOf(error);
    const position = /position (\d+)/.exec(msg);
    return fail("devtools.errors.json.generic", { msg }, position ? locate(text, start + Number(position[1])) : undefined);
  }
}

export type FormatMode = "pretty" | "minify";

export function formatJson(text: string, mode: FormatMode, indent: IndentStyle): Result<string> {
  const checked = checkJson(text);
  if (!checked.ok) return checked;
  const trimmed = text.trim();
  if (trimmed === "") return ok("");
  const value: unknown = JSON.parse(trimmed);
  return ok(mode === "minify" ? JSON.stringify(value) : JSON.stringify(value, null, indent === "tab" ? "\t" : indent));
}
