// The hash tool's engine: MD5 and the SHA digests of a text, in hex.
import { md5 } from "@noble/hashes/legacy.js";
import { fail, messageOf, ok, utf8, type Result } from "./result";

export const HASH_ALGOS = ["md5", "sha1", "sha256", "sha512"] as const;
export type HashAlgo = (typeof HASH_ALGOS)[number];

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
