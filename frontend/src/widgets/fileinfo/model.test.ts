import { describe, expect, it } from "vitest";
import type { ExifSummary, FileHashes } from "../../commands/files";
import { compareChecksum, exifSettingsLine, fileTypeBadge, formatBytes, formatGps, gpsMapUrl, valueForPath } from "./model";

const HASHES: FileHashes = {
  md5: "d41d8cd98f00b204e9800998ecf8427e",
  sha1: "da39a3ee5e6b4b0d3255bfef95601890afd80709",
  sha256: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
  sha512: "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
  bytes: 0,
  ms: 0,
};

const NO_EXIF: ExifSummary = {
  camera: null,
  lens: null,
  taken: null,
  iso: null,
  fNumber: null,
  exposure: null,
  focalMm: null,
  gpsLat: null,
  gpsLon: null,
};

describe("formatBytes", () => {
  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [1048576, "1 MB"],
    [0, "0 B"],
    [-1, "—"],
    [Number.NaN, "—"],
    [1024 ** 6 * 3, "3072 PB"],
    [1024 * 1.25, "1.3 KB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("fileTypeBadge", () => {
  it.each([
    ["jpg", false, "JPG"],
    ["", false, "—"],
    ["jpg", true, "Folder"],
  ])("%s (folder %s) shows %s", (extension, isDir, badge) => {
    expect(fileTypeBadge(extension, isDir, "Folder")).toBe(badge);
  });
});

describe("compareChecksum", () => {
  it.each([
    ["", { kind: "idle" }],
    [`${HASHES.sha256.toUpperCase()}  file.iso`, { kind: "match", algo: "sha256" }],
    [HASHES.md5, { kind: "match", algo: "md5" }],
    ["0".repeat(40), { kind: "mismatch", algo: "sha1" }],
    ["a".repeat(50), { kind: "unknownLength", length: 50 }],
    ["not-hex", { kind: "unknownLength", length: 7 }],
  ])("%s gives %o", (expected, verdict) => {
    expect(compareChecksum(expected, HASHES)).toEqual(verdict);
  });

  it("is idle without hashes", () => {
    expect(compareChecksum(HASHES.md5, null)).toEqual({ kind: "idle" });
  });
});

describe("exif and gps lines", () => {
  it.each([
    [{ fNumber: 2.8, exposure: "1/250", iso: 400, focalMm: 35.4 }, "ƒ2.8 · 1/250 · ISO 400 · 35 mm"],
    [{ exposure: "2.5 s" }, "2.5 s"],
    [{}, ""],
  ])("%o reads %s", (fields, line) => {
    expect(exifSettingsLine({ ...NO_EXIF, ...fields })).toBe(line);
  });

  it("writes five decimals and zoom 15", () => {
    expect(formatGps(-34.6037, -58.3816)).toBe("-34.60370, -58.38160");
    expect(gpsMapUrl(1, 2)).toBe("https://www.openstreetmap.org/?mlat=1.00000&mlon=2.00000#map=15/1.00000/2.00000");
  });
});

describe("valueForPath", () => {
  it("keeps a late answer off another file's card", () => {
    expect(valueForPath({ path: "/a", value: 1 }, "/a")).toBe(1);
    expect(valueForPath({ path: "/a", value: 1 }, "/b")).toBeNull();
    expect(valueForPath(null, "/a")).toBeNull();
  });
});
