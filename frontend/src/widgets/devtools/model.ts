import { md5 } from "@noble/hashes/legacy.js";

// The developer utilities' engines: JSON checking and formatting, Base64,
// digests, identifiers, escaping, regular expressions, JWT and epoch time.
// Pure functions over plain values; failures are result records whose
// error is a text key of the widget's bundle or a platform message.

export const INDENT_STYLES = [2, 4, "tab"] as const;
export const HASH_ALGOS = ["md5", "sha1", "sha256", "sha512"] as const;
export const ID_KINDS = ["uuidv4", "uuidv7", "ulid", "nanoid"] as const;
export const MAX_IDS = 50;
export const EPOCH_UNITS = ["s", "ms", "us", "ns"] as const;
export const ENCODE_MODES = ["urlComponent", "url", "html", "jsonString"] as const;

export type IndentStyle = (typeof INDENT_STYLES)[number];
export type HashAlgo = (typeof HASH_ALGOS)[number];
export type IdKind = (typeof ID_KINDS)[number];
export type EpochUnit = (typeof EPOCH_UNITS)[number];
export type EncodeMode = (typeof ENCODE_MODES)[number];

export type TextValues = Record<string, string | number>;

export interface Location {
  line: number;
  column: number;
}

export type Result<T> = { ok: true; value: T } | { ok: false; error: string; values?: TextValues; at?: Location };

const ok = <T>(value: T): Result<T> => ({ ok: true, value });
const fail = <T>(error: string, values?: TextValues, at?: Location): Result<T> => {
  const result: { ok: false; error: string; values?: TextValues; at?: Location } = { ok: false, error };
  if (values) result.values = values;
  if (at) result.at = at;
  return result;
};

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// ---- JSON -------------------------------------------------------------------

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

// ---- Base64 -----------------------------------------------------------------

const utf8 = new TextEncoder();

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

// Standard or URL-safe Base64 to bytes; null when it is not Base64.
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> | null {
  const cleaned = text.replace(/\s+/g, "");
  if (/[-_]/.test(cleaned) && /[+/]/.test(cleaned)) return null;
  try {
    const binary = atob(cleaned.replace(/-/g, "+").replace(/_/g, "/"));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

export function base64Encode(text: string): Result<string> {
  try {
    return ok(bytesToBase64(utf8.encode(text)));
  } catch (error) {
    return fail(messageOf(error));
  }
}

export function base64Decode(text: string): Result<string> {
  const trimmed = text.trim();
  if (trimmed === "") return ok("");
  const bytes = base64ToBytes(trimmed);
  if (bytes === null) return fail("devtools.errors.base64");
  try {
    return ok(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return fail("devtools.errors.base64NotText");
  }
}

// ---- hashes -----------------------------------------------------------------

export function toHex(bytes: Uint8Array): string {
  let out = "";
  for (const byte of bytes) out += byte.toString(16).padStart(2, "0");
  return out;
}

export function md5Hex(bytes: Uint8Array): string {
  return toHex(md5(bytes));
}

const SUBTLE_NAMES: Record<Exclude<HashAlgo, "md5">, string> = { sha1: "SHA-1", sha256: "SHA-256", sha512: "SHA-512" };

export async function hashText(text: string, algo: string): Promise<Result<string>> {
  if (!(HASH_ALGOS as readonly string[]).includes(algo)) return fail("devtools.errors.hashAlgo");
  const bytes = utf8.encode(text);
  if (algo === "md5") return ok(md5Hex(bytes));
  try {
    const digest = await crypto.subtle.digest(SUBTLE_NAMES[algo as Exclude<HashAlgo, "md5">], bytes);
    return ok(toHex(new Uint8Array(digest)));
  } catch (error) {
    return fail(messageOf(error));
  }
}

// ---- identifiers ------------------------------------------------------------

export type RandomBytes = (n: number) => Uint8Array;

export function cryptoBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}

export function randomBits(bits: number, randomBytes: RandomBytes = cryptoBytes): bigint {
  let value = 0n;
  for (const byte of randomBytes(Math.ceil(bits / 8))) value = (value << 8n) | BigInt(byte);
  return value & ((1n << BigInt(bits)) - 1n);
}

function uuidText(bytes: Uint8Array): string {
  const hex = toHex(bytes);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function uuidV4(randomBytes: RandomBytes = cryptoBytes): string {
  const bytes = Uint8Array.from(randomBytes(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  return uuidText(bytes);
}

// `random` is the 74-bit random number of the id.
export function uuidV7(nowMs: number, random: bigint): string {
  const bytes = new Uint8Array(16);
  let time = BigInt(Math.max(0, Math.floor(nowMs)));
  for (let i = 5; i >= 0; i--) {
    bytes[i] = Number(time & 0xffn);
    time >>= 8n;
  }
  const high = random >> 62n;
  const low = random & ((1n << 62n) - 1n);
  bytes[6] = 0x70 | Number((high >> 8n) & 0x0fn);
  bytes[7] = Number(high & 0xffn);
  bytes[8] = 0x80 | Number((low >> 56n) & 0x3fn);
  for (let i = 15; i >= 9; i--) bytes[i] = Number((low >> BigInt((15 - i) * 8)) & 0xffn);
  return uuidText(bytes);
}

const CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

function base32(value: bigint, length: number): string {
  let out = "";
  for (let i = 0; i < length; i++) {
    out = CROCKFORD[Number(value & 31n)]! + out;
    value >>= 5n;
  }
  return out;
}

// `random` is the 80-bit random number of the id.
export function ulid(nowMs: number, random: bigint): string {
  return base32(BigInt(Math.max(0, Math.floor(nowMs))), 10) + base32(random, 16);
}

const NANOID_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

export function nanoid(randomBytes: RandomBytes = cryptoBytes): string {
  let out = "";
  for (const byte of randomBytes(21)) out += NANOID_ALPHABET[byte & 63];
  return out;
}

export function clampCount(count: number): number {
  if (!Number.isFinite(count)) return 1;
  return Math.min(MAX_IDS, Math.max(1, Math.floor(count)));
}

// A batch of uuidv7 or ulid shares one millisecond and counts up from one
// random number, so it stays in order.
export function generateIds(kind: IdKind, count: number, nowMs: number, randomBytes: RandomBytes = cryptoBytes): string[] {
  const n = clampCount(count);
  if (kind === "uuidv7" || kind === "ulid") {
    const bits = kind === "uuidv7" ? 74 : 80;
    const ceiling = (1n << BigInt(bits)) - BigInt(n);
    let random = randomBits(bits, randomBytes);
    if (random > ceiling) random = ceiling;
    return Array.from({ length: n }, (_, i) => (kind === "uuidv7" ? uuidV7(nowMs, random + BigInt(i)) : ulid(nowMs, random + BigInt(i))));
  }
  return Array.from({ length: n }, () => (kind === "uuidv4" ? uuidV4(randomBytes) : nanoid(randomBytes)));
}

export type IdInfo =
  | { kind: "unknown" }
  | { kind: "ulid"; normalized: string; createdMs: number; randomHex: string }
  | {
      kind: "uuid";
      normalized: string;
      version: number | null;
      variant: string | null;
      special: "nil" | "max" | null;
      createdMs: number | null;
    };

const GREGORIAN_OFFSET_MS = 12_219_292_800_000n;

function variantOf(byte: number): string {
  if ((byte & 0x80) === 0) return "NCS";
  if ((byte & 0xc0) === 0x80) return "RFC 9562";
  if ((byte & 0xe0) === 0xc0) return "Microsoft";
  return "reservado";
}

export function inspectId(text: string): IdInfo {
  let value = text.trim();
  if (/^urn:uuid:/i.test(value)) value = value.slice(9);
  if (value.startsWith("{") && value.endsWith("}")) value = value.slice(1, -1);
  value = value.toLowerCase();
  if (/^[0-9a-f]{32}$/.test(value)) value = `${value.slice(0, 8)}-${value.slice(8, 12)}-${value.slice(12, 16)}-${value.slice(16, 20)}-${value.slice(20)}`;
  if (/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(value)) {
    const hex = value.replace(/-/g, "");
    const b = Array.from({ length: 16 }, (_, i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16));
    if (/^0+$/.test(hex)) return { kind: "uuid", normalized: value, version: null, variant: null, special: "nil", createdMs: null };
    if (/^f+$/.test(hex)) return { kind: "uuid", normalized: value, version: null, variant: null, special: "max", createdMs: null };
    const version = b[6]! >> 4;
    const big = (...bytes: number[]) => bytes.reduce((acc, byte) => (acc << 8n) | BigInt(byte), 0n);
    let ticks: bigint | null = null;
    let createdMs: number | null = null;
    if (version === 1) ticks = (big(b[6]! & 0x0f, b[7]!) << 48n) + (big(b[4]!, b[5]!) << 32n) + big(b[0]!, b[1]!, b[2]!, b[3]!);
    else if (version === 6) ticks = (big(b[0]!, b[1]!, b[2]!, b[3]!) << 28n) + (big(b[4]!, b[5]!) << 12n) + big(b[6]! & 0x0f, b[7]!);
    else if (version === 7) createdMs = Number(big(...b.slice(0, 6)));
    if (ticks !== null) createdMs = Number((ticks + 5000n) / 10000n - GREGORIAN_OFFSET_MS);
    return { kind: "uuid", normalized: value, version, variant: variantOf(b[8]!), special: null, createdMs };
  }
  const upper = text.trim().toUpperCase();
  if (upper.length === 26 && [...upper].every((c) => CROCKFORD.includes(c))) {
    const decode = (part: string) => [...part].reduce((acc, c) => (acc << 5n) | BigInt(CROCKFORD.indexOf(c)), 0n);
    const time = decode(upper.slice(0, 10));
    if (time <= (1n << 48n) - 1n) {
      return { kind: "ulid", normalized: upper, createdMs: Number(time), randomHex: decode(upper.slice(10)).toString(16).padStart(20, "0") };
    }
  }
  return { kind: "unknown" };
}

// ---- escaping ---------------------------------------------------------------

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

export function unescapeHtml(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|apos|#[0-9]+|#[xX][0-9a-fA-F]+);/g, (whole, name: string) => {
    if (!name.startsWith("#")) return NAMED[name]!;
    const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    if (!Number.isFinite(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return whole;
    return String.fromCodePoint(code);
  });
}

export function escapeJsonString(text: string): string {
  return JSON.stringify(text).slice(1, -1);
}

export function unescapeJsonString(text: string): Result<string> {
  const quoted = text.length >= 2 && text.startsWith('"') && text.endsWith('"') ? text : `"${text}"`;
  try {
    const value: unknown = JSON.parse(quoted);
    return typeof value === "string" ? ok(value) : fail("devtools.errors.jsonEscape");
  } catch {
    return fail("devtools.errors.jsonEscape");
  }
}

export function encodeWith(text: string, mode: EncodeMode): Result<string> {
  try {
    if (mode === "urlComponent") return ok(encodeURIComponent(text));
    if (mode === "url") return ok(encodeURI(text));
    if (mode === "html") return ok(escapeHtml(text));
    return ok(escapeJsonString(text));
  } catch (error) {
    return fail(messageOf(error));
  }
}

export function decodeWith(text: string, mode: EncodeMode): Result<string> {
  if (text === "") return ok("");
  if (mode === "html") return ok(unescapeHtml(text));
  if (mode === "jsonString") return unescapeJsonString(text);
  try {
    return ok(mode === "urlComponent" ? decodeURIComponent(text) : decodeURI(text));
  } catch {
    return fail("devtools.errors.urlDecode");
  }
}

// ---- regular expressions ------------------------------------------------------

export const MAX_MATCHES = 500;

export interface RegexMatch {
  text: string;
  index: number;
  // undefined for a group that did not take part.
  groups: (string | undefined)[];
  named?: Record<string, string | undefined>;
}

export interface RegexMatches {
  matches: RegexMatch[];
  truncated: number;
}

export interface RegexReplaced {
  replaced: string;
  count: number;
}

function compile(pattern: string, flags: string): Result<RegExp> {
  try {
    return ok(new RegExp(pattern, flags.includes("g") ? flags : `${flags}g`));
  } catch (error) {
    return fail(messageOf(error) || "Invalid regular expression.");
  }
}

export function runRegex(pattern: string, flags: string, text: string): Result<RegexMatches> {
  if (pattern === "") return ok({ matches: [], truncated: 0 });
  const compiled = compile(pattern, flags);
  if (!compiled.ok) return compiled;
  const matches: RegexMatch[] = [];
  let truncated = 0;
  for (const found of text.matchAll(compiled.value)) {
    if (matches.length >= MAX_MATCHES) {
      truncated++;
      continue;
    }
    const match: RegexMatch = { text: found[0], index: found.index, groups: found.slice(1) };
    if (found.groups) match.named = { ...found.groups };
    matches.push(match);
  }
  return ok({ matches, truncated });
}

export function replaceRegex(pattern: string, flags: string, text: string, replacement: string): Result<RegexReplaced> {
  if (pattern === "") return ok({ replaced: text, count: 0 });
  const compiled = compile(pattern, flags);
  if (!compiled.ok) return compiled;
  let count = 0;
  for (const _ of text.matchAll(compiled.value)) count++;
  compiled.value.lastIndex = 0;
  return ok({ replaced: text.replace(compiled.value, replacement), count });
}

// ---- relative time and dates ------------------------------------------------------

export const MAX_DATE_MS = 8.64e15;

const RELATIVE_UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 86_400_000],
  ["day", 86_400_000],
  ["hour", 3_600_000],
  ["minute", 60_000],
  ["second", 1000],
];

export function relativeText(ms: number, nowMs: number, locale: string): string {
  const format = new Intl.RelativeTimeFormat(locale, { style: "narrow", numeric: "auto" });
  const distance = ms - nowMs;
  if (Math.abs(distance) < 45_000) return format.format(0, "second");
  for (const [unit, size] of RELATIVE_UNITS) {
    if (Math.abs(distance) >= size) return format.format(Math.round(distance / size), unit);
  }
  return format.format(Math.round(distance / 1000), "second");
}

export function fullDateTime(ms: number, locale: string, timeZone?: string): string {
  const options: Intl.DateTimeFormatOptions = { dateStyle: "full", timeStyle: "medium" };
  if (timeZone) options.timeZone = timeZone;
  return new Intl.DateTimeFormat(locale, options).format(new Date(ms));
}

// ---- JWT ----------------------------------------------------------------------------

export type TimeClaim = "iat" | "nbf" | "exp";

export interface JwtTime {
  claim: TimeClaim;
  seconds: number;
  ms: number;
  iso: string | null;
  relative: string | null;
  outOfRange: boolean;
}

export interface DecodedJwt {
  header: unknown;
  payload: unknown;
  headerText: string;
  payloadText: string;
  times: JwtTime[];
  expired: boolean | null;
}

function decodePart(part: string): unknown {
  const bytes = base64ToBytes(part.replace(/-/g, "+").replace(/_/g, "/"));
  if (bytes === null) throw new Error("base64");
  return JSON.parse(new TextDecoder("utf-8").decode(bytes));
}

export function decodeJwt(token: string, nowMs: number, locale: string): Result<DecodedJwt> | null {
  const trimmed = token.trim();
  if (trimmed === "") return null;
  const parts = trimmed.split(".");
  if (parts.length === 5) return fail("devtools.errors.jwe");
  if (parts.length < 2 || parts[0] === "" || parts[1] === "") return fail("devtools.errors.notJwt");
  let header: unknown;
  let payload: unknown;
  try {
    header = decodePart(parts[0]!);
  } catch {
    return fail("devtools.errors.badHeader");
  }
  try {
    payload = decodePart(parts[1]!);
  } catch {
    return fail("devtools.errors.badPayload");
  }
  const times: JwtTime[] = [];
  let expired: boolean | null = null;
  if (payload !== null && typeof payload === "object" && !Array.isArray(payload)) {
    const claims = payload as Record<string, unknown>;
    for (const claim of ["iat", "nbf", "exp"] as const) {
      const seconds = claims[claim];
      if (typeof seconds !== "number" || !Number.isFinite(seconds)) continue;
      const ms = seconds * 1000;
      const inRange = Math.abs(ms) <= MAX_DATE_MS;
      times.push({
        claim,
        seconds,
        ms,
        iso: inRange ? new Date(ms).toISOString() : null,
        relative: inRange ? relativeText(ms, nowMs, locale) : null,
        outOfRange: !inRange,
      });
      if (claim === "exp") expired = nowMs >= ms;
    }
  }
  return ok({
    header,
    payload,
    headerText: JSON.stringify(header, null, 2),
    payloadText: JSON.stringify(payload, null, 2),
    times,
    expired,
  });
}

export type JwtVerdict =
  | { state: "idle" | "encrypted" | "malformed" | "algNone" }
  | { state: "unsupported"; alg: string }
  | { state: "badKey"; alg: string; detail: string }
  | { state: "valid" | "invalid"; alg: string };

type Family = "HS" | "RS" | "PS" | "ES";
const SIZES = ["256", "384", "512"];
const CURVES: Record<string, string> = { "256": "P-256", "384": "P-384", "512": "P-521" };

export function pemToDer(text: string): Uint8Array<ArrayBuffer> | null {
  const body = text.replace(/-----[^-]+-----/g, "").replace(/\s+/g, "");
  if (body === "") return null;
  return base64ToBytes(body);
}

export async function verifyJwt(token: string, key: string): Promise<JwtVerdict> {
  const trimmedToken = token.trim();
  const trimmedKey = key.trim();
  if (trimmedToken === "" || trimmedKey === "") return { state: "idle" };
  const parts = trimmedToken.split(".");
  if (parts.length === 5) return { state: "encrypted" };
  if (parts.length !== 3 || parts[0] === "" || parts[1] === "") return { state: "malformed" };
  let alg: string;
  try {
    const header = decodePart(parts[0]!) as { alg?: unknown } | null;
    if (header === null || typeof header !== "object" || header.alg === undefined || header.alg === null) return { state: "malformed" };
    alg = String(header.alg);
  } catch {
    return { state: "malformed" };
  }
  if (alg.toLowerCase() === "none") return { state: "algNone" };
  const family = alg.slice(0, 2) as Family;
  const size = alg.slice(2);
  if (!["HS", "RS", "PS", "ES"].includes(family) || !SIZES.includes(size)) return { state: "unsupported", alg };
  const signature = /^[A-Za-z0-9_-]*$/.test(parts[2]!) ? base64ToBytes(parts[2]!) : null;
  if (signature === null) return { state: "malformed" };
  const hash = `SHA-${size}`;
  const importAlgorithm =
    family === "HS"
      ? { name: "HMAC", hash }
      : family === "RS"
        ? { name: "RSASSA-PKCS1-v1_5", hash }
        : family === "PS"
          ? { name: "RSA-PSS", hash }
          : { name: "ECDSA", namedCurve: CURVES[size]! };
  const verifyAlgorithm =
    family === "PS" ? { name: "RSA-PSS", saltLength: Number(size) / 8 } : family === "ES" ? { name: "ECDSA", hash } : { name: importAlgorithm.name };
  let cryptoKey: CryptoKey;
  try {
    if (family === "HS") {
      cryptoKey = await crypto.subtle.importKey("raw", utf8.encode(trimmedKey), importAlgorithm, false, ["verify"]);
    } else if (trimmedKey.startsWith("{")) {
      cryptoKey = await crypto.subtle.importKey("jwk", JSON.parse(trimmedKey) as JsonWebKey, importAlgorithm, false, ["verify"]);
    } else {
      const der = pemToDer(trimmedKey);
      if (der === null) throw new Error("the key is neither PEM nor JWK");
      cryptoKey = await crypto.subtle.importKey("spki", der, importAlgorithm, false, ["verify"]);
    }
  } catch (error) {
    return { state: "badKey", alg, detail: messageOf(error) };
  }
  try {
    const valid = await crypto.subtle.verify(verifyAlgorithm, cryptoKey, signature, utf8.encode(`${parts[0]}.${parts[1]}`));
    return { state: valid ? "valid" : "invalid", alg };
  } catch (error) {
    return { state: "badKey", alg, detail: messageOf(error) };
  }
}

// ---- epoch time -------------------------------------------------------------------

export function epochUnitOf(n: number): EpochUnit {
  const size = Math.abs(n);
  if (size < 1e12) return "s";
  if (size < 1e15) return "ms";
  if (size < 1e18) return "us";
  return "ns";
}

export function epochToMs(n: number): number {
  const unit = epochUnitOf(n);
  if (unit === "s") return n * 1000;
  if (unit === "ms") return n;
  if (unit === "us") return n / 1000;
  return n / 1e6;
}

export interface EpochReading {
  ms: number;
  seconds: number;
  unit: EpochUnit;
  iso: string;
  local: string;
  relative: string;
}

export function parseEpoch(text: string, nowMs: number, locale: string, timeZone?: string): Result<EpochReading> | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (!/^-?\d+(\.\d+)?$/.test(trimmed)) return fail("devtools.errors.notNumber");
  const n = Number(trimmed);
  const ms = epochToMs(n);
  if (!Number.isFinite(ms) || Math.abs(ms) > MAX_DATE_MS) return fail("devtools.errors.outOfRange");
  return ok({
    ms,
    seconds: Math.floor(ms / 1000),
    unit: epochUnitOf(n),
    iso: new Date(ms).toISOString(),
    local: fullDateTime(ms, locale, timeZone),
    relative: relativeText(ms, nowMs, locale),
  });
}

// `tzOffsetMin` as Date#getTimezoneOffset gives it: minutes from local time to UTC.
export function toDatetimeLocal(ms: number, tzOffsetMin: number): string {
  const local = new Date(ms - tzOffsetMin * 60_000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${String(local.getUTCFullYear()).padStart(4, "0")}-${two(local.getUTCMonth() + 1)}-${two(local.getUTCDate())}T${two(local.getUTCHours())}:${two(local.getUTCMinutes())}:${two(local.getUTCSeconds())}`;
}

// The inverse for a "YYYY-MM-DDTHH:MM[:SS]" text; null when it is not one.
export function fromDatetimeLocal(text: string, tzOffsetMin: number): number | null {
  const parts = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text.trim());
  if (!parts) return null;
  const [y, mo, d, h, mi] = parts.slice(1, 6).map(Number) as [number, number, number, number, number];
  const utc = Date.UTC(y, mo - 1, d, h, mi, parts[6] === undefined ? 0 : Number(parts[6]));
  return Number.isFinite(utc) ? utc + tzOffsetMin * 60_000 : null;
}
