// The JWT tool's engine: decoding a token with its time claims, and checking
// its signature against a secret, a PEM key or a JWK.
import { base64ToBytes } from "./base64";
import { fail, messageOf, ok, utf8, type Result } from "./result";
import { MAX_DATE_MS, relativeText } from "./time";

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
  | { state: "badKey"; alg: string; detail: string; problem: KeyProblem }
  | { state: "valid" | "invalid"; alg: string };

// What was wrong with a key the engine refused, for when its message says nothing.
export type KeyProblem = "secret" | "pem" | "jwk" | "mismatch";

// The engine's refusals are DOMExceptions, which not every engine makes Errors.
function textField(error: unknown, field: "name" | "message"): string {
  const value = typeof error === "object" && error !== null ? (error as Record<string, unknown>)[field] : undefined;
  return typeof value === "string" ? value : "";
}

const engineMessage = (error: unknown): string => (typeof error === "object" && error !== null ? textField(error, "message") : messageOf(error));

function keyProblem(error: unknown, form: "secret" | "pem" | "jwk"): KeyProblem {
  const name = textField(error, "name");
  return name === "InvalidAccessError" || name === "NotSupportedError" ? "mismatch" : form;
}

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
  const form = family === "HS" ? "secret" : trimmedKey.startsWith("{") ? "jwk" : "pem";
  let cryptoKey: CryptoKey;
  try {
    if (form === "secret") {
      cryptoKey = await crypto.subtle.importKey("raw", utf8.encode(trimmedKey), importAlgorithm, false, ["verify"]);
    } else if (form === "jwk") {
      cryptoKey = await crypto.subtle.importKey("jwk", JSON.parse(trimmedKey) as JsonWebKey, importAlgorithm, false, ["verify"]);
    } else {
      const der = pemToDer(trimmedKey);
      if (der === null) return { state: "badKey", alg, detail: "", problem: "pem" };
      cryptoKey = await crypto.subtle.importKey("spki", der, importAlgorithm, false, ["verify"]);
    }
  } catch (error) {
    return { state: "badKey", alg, detail: engineMessage(error), problem: keyProblem(error, form) };
  }
  try {
    const valid = await crypto.subtle.verify(verifyAlgorithm, cryptoKey, signature, utf8.encode(`${parts[0]}.${parts[1]}`));
    return { state: valid ? "valid" : "invalid", alg };
  } catch (error) {
    return { state: "badKey", alg, detail: engineMessage(error), problem: "mismatch" };
  }
}
