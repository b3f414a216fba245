// The identifier tool's engine: UUID v4 and v7, ULID and nanoid batches,
// and the reading of a pasted UUID or ULID.
import { toHex } from "./hash";

export const ID_KINDS = ["uuidv4", "uuidv7", "ulid", "nanoid"] as const;
export const MAX_IDS = 50;
export type IdKind = (typeof ID_KINDS)[number];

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
