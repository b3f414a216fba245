import type { ExifSummary, FileHashes } from "../../commands/files";

// The file-information panel's rules: plain functions of the back end's records.

export const PROBED_IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "bmp", "webp"];

export type HashAlgo = "md5" | "sha1" | "sha256" | "sha512";

// Searched in this order when a checksum's length names its algorithm.
export const HASH_HEX_LENGTHS: [HashAlgo, number][] = [
  ["md5", 32],
  ["sha1", 40],
  ["sha256", 64],
  ["sha512", 128],
];

const UNITS = ["KB", "MB", "GB", "TB", "PB"];

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n < 0) return "—";
  if (n < 1024) return `${n} B`;
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const rounded = Math.floor(value * 10 + 0.5) / 10;
  const text = Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1);
  return `${text} ${UNITS[unit]}`;
}

export function fileTypeBadge(extension: string, isDir: boolean, folderWord: string): string {
  if (isDir) return folderWord;
  return extension ? extension.toUpperCase() : "—";
}

export function isImageExtension(extension: string): boolean {
  return PROBED_IMAGE_EXTENSIONS.includes(extension.toLowerCase());
}

export type ChecksumVerdict =
  { kind: "idle" } | { kind: "unknownLength"; length: number } | { kind: "match"; algo: HashAlgo } | { kind: "mismatch"; algo: HashAlgo };

// The first word of the pasted text against the digest of the algorithm its
// length names; a "digest  filename" line works too.
export function compareChecksum(expected: string, hashes: FileHashes | null | undefined): ChecksumVerdict {
  const word = (expected.trim().split(/\s+/)[0] ?? "").toLowerCase();
  if (word === "" || !hashes) return { kind: "idle" };
  if (!/^[0-9a-f]+$/.test(word)) return { kind: "unknownLength", length: word.length };
  const found = HASH_HEX_LENGTHS.find(([, length]) => length === word.length);
  if (!found) return { kind: "unknownLength", length: word.length };
  const [algo] = found;
  return hashes[algo] === word ? { kind: "match", algo } : { kind: "mismatch", algo };
}

export function exifSettingsLine(exif: ExifSummary): string {
  const parts: string[] = [];
  if (exif.fNumber !== null) parts.push(`ƒ${Math.round(exif.fNumber * 10) / 10}`);
  if (exif.exposure) parts.push(exif.exposure);
  if (exif.iso !== null) parts.push(`ISO ${exif.iso}`);
  if (exif.focalMm !== null) parts.push(`${Math.round(exif.focalMm)} mm`);
  return parts.join(" · ");
}

export function formatGps(lat: number, lon: number): string {
  return `${lat.toFixed(5)}, ${lon.toFixed(5)}`;
}

export function gpsMapUrl(lat: number, lon: number): string {
  const a = lat.toFixed(5);
  const b = lon.toFixed(5);
  return `https://www.openstreetmap.org/?mlat=${a}&mlon=${b}#map=15/${a}/${b}`;
}

export interface ForPath<T> {
  path: string;
  value: T;
}

export function valueForPath<T>(result: ForPath<T> | null | undefined, path: string | null | undefined): T | null {
  if (!result || !path || result.path !== path) return null;
  return result.value;
}
