// The Base64 tool's engine: standard and URL-safe Base64 to and from text.
import { fail, messageOf, ok, utf8, type Result } from "./result";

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
