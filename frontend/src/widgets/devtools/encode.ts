// The escaping tool's engine: URL, HTML and JSON-string escaping both ways.
import { fail, messageOf, ok, type Result } from "./result";

export const ENCODE_MODES = ["urlComponent", "url", "html", "jsonString"] as const;
export type EncodeMode = (typeof ENCODE_MODES)[number];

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
