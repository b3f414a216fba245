/// <reference types="node" />
import { createHash, createHmac, generateKeyPairSync, sign as nodeSign, constants } from "node:crypto";
import { SignJWT, exportJWK, exportSPKI, generateKeyPair } from "jose";
import { decodeTime as ulidTime, ulid as oracleUlid } from "ulid";
import { validate as uuidValidate, version as uuidVersion, v1 as uuidV1, v6 as uuidV6, v7 as oracleV7 } from "uuid";
import { describe, expect, it } from "vitest";
import { base64Decode, base64Encode } from "./base64";
import { decodeWith, encodeWith, type EncodeMode } from "./encode";
import { hashText } from "./hash";
import { generateIds, inspectId } from "./ids";
import { checkJson, formatJson } from "./json";
import { decodeJwt, verifyJwt } from "./jwt";
import { replaceRegex, runRegex } from "./regex";
import { epochToMs, epochUnitOf, fromDatetimeLocal, parseEpoch, toDatetimeLocal } from "./time";

describe("checkJson", () => {
  it.each([
    ['{"a":1,}', "devtools.errors.json.trailingComma", { ch: "}" }, 1, 8],
    ["[1,2,]", "devtools.errors.json.trailingComma", { ch: "]" }, 1, 6],
    ["{'a':1}", "devtools.errors.json.singleQuote", {}, 1, 2],
    ['{"a":\u00a01}', "devtools.errors.json.unexpectedChar", { ch: "U+00A0" }, 1, 6],
    ["[\ufeff1]", "devtools.errors.json.unexpectedChar", { ch: "U+FEFF" }, 1, 2],
    ["{a:1}", "devtools.errors.json.unquotedKey", { ch: "a" }, 1, 2],
    ['{"a" 1}', "devtools.errors.json.expectedColon", {}, 1, 6],
    ['{"a":1 "b":2}', "devtools.errors.json.expectedComma", { ch: '"' }, 1, 8],
    ['{\n  "a": [1, 2\n', "devtools.errors.json.unexpectedEnd", {}, 2, 13],
    ['{"a": "b', "devtools.errors.json.unterminatedString", {}, 1, 7],
    ['"a\\x"', "devtools.errors.json.badEscape", { ch: "x" }, 1, 3],
    ['"\\u12G4"', "devtools.errors.json.badEscape", { ch: "u" }, 1, 2],
    ['{"a": "line\nbreak"}', "devtools.errors.json.controlInString", {}, 1, 12],
    ["[01]", "devtools.errors.json.badNumber", {}, 1, 2],
    ["[-]", "devtools.errors.json.badNumber", {}, 1, 2],
    ["1.e5", "devtools.errors.json.badNumber", {}, 1, 1],
    ["{} x", "devtools.errors.json.extraContent", { ch: "x" }, 1, 4],
    ["  \n  nope", "devtools.errors.json.unexpectedChar", { ch: "n" }, 2, 3],
  ])("%j is located and named", (text, error, values, line, column) => {
    const result = checkJson(text);
    expect(result).toEqual({ ok: false, error, values, at: { line, column } });
  });

  it.each([
    ["", [], []],
    ['{"id": 12345678901234567890}', ["12345678901234567890"], []],
    ['{"a":1,"a":2,"b":{"a":3}}', [], ["a"]],
    ['{"\\u0061":1,"a":2}', [], ["a"]],
    ["[0.1, 1e400, 3.14159265358979323846, 1.50000000000000000000, 9007199254740991]", ["1e400", "3.14159265358979323846"], []],
  ])("%j is valid with its notes", (text, lossy, duplicateKeys) => {
    expect(checkJson(text)).toEqual({ ok: true, value: { lossy, duplicateKeys } });
  });

  // Reading 400,000 brackets takes seconds on a busy machine; the limit only stops a hang.
  it("reads deep nesting without exhausting the stack", () => {
    const deep = "[".repeat(200_000) + "]".repeat(200_000);
    expect(checkJson(deep).ok).toBe(true);
    const broken = "[".repeat(200_000);
    expect(checkJson(broken)).toMatchObject({ ok: false, error: "devtools.errors.json.unexpectedEnd" });
  }, 60_000);
});

describe("formatJson", () => {
  it.each([
    ['{"a":1,"a":2}', "minify", 2, '{"a":2}'],
    [' {"a":[1,{"b":null}]} ', "pretty", 2, '{\n  "a": [\n    1,\n    {\n      "b": null\n    }\n  ]\n}'],
    ['{"a":1}', "pretty", 4, '{\n    "a": 1\n}'],
    ['{"a":1}', "pretty", "tab", '{\n\t"a": 1\n}'],
    ["   ", "pretty", 2, ""],
  ] as const)("%j %s %s", (text, mode, indent, expected) => {
    expect(formatJson(text, mode, indent)).toEqual({ ok: true, value: expected });
  });

  it("gives the check's error for an invalid text", () => {
    expect(formatJson("{,}", "pretty", 2)).toMatchObject({ ok: false, error: "devtools.errors.json.unquotedKey" });
  });
});

describe("Base64", () => {
  it.each([
    ["Hello", "SGVsbG8="],
    ["ñandú 🐢", Buffer.from("ñandú 🐢").toString("base64")],
    ["", ""],
  ])("encodes %j as UTF-8", (text, expected) => {
    expect(base64Encode(text)).toEqual({ ok: true, value: expected });
  });

  it.each([
    ["SGVsbG8", { ok: true, value: "Hello" }],
    ["  SGVsbG8=  ", { ok: true, value: "Hello" }],
    [Buffer.from("¿?>>").toString("base64url"), { ok: true, value: "¿?>>" }],
    ["", { ok: true, value: "" }],
    ["a-b+", { ok: false, error: "devtools.errors.base64" }],
    ["@@@", { ok: false, error: "devtools.errors.base64" }],
    [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).toString("base64"), { ok: false, error: "devtools.errors.base64NotText" }],
  ])("decodes %j", (text, expected) => {
    expect(base64Decode(text)).toEqual(expected);
  });
});

describe("hashText", () => {
  const texts = ["", "abc", "The quick brown fox jumps over the lazy dog", "ñ€𝄞", "x".repeat(1000)];
  it.each(texts.flatMap((text) => (["md5", "sha1", "sha256", "sha512"] as const).map((algo) => [algo, text] as const)))(
    "%s of %j matches node's digest",
    async (algo, text) => {
      expect(await hashText(text, algo)).toEqual({ ok: true, value: createHash(algo).update(text, "utf8").digest("hex") });
    },
  );

  it("refuses an unknown algorithm", async () => {
    expect(await hashText("a", "sha3")).toEqual({ ok: false, error: "devtools.errors.hashAlgo" });
  });
});

describe("identifiers", () => {
  const now = Date.UTC(2026, 0, 2, 3, 4, 5, 678);

  it.each(["uuidv4", "uuidv7"] as const)("%s ids are valid UUIDs of their version", (kind) => {
    for (const id of generateIds(kind, 50, now)) {
      expect(uuidValidate(id)).toBe(true);
      expect(uuidVersion(id)).toBe(kind === "uuidv4" ? 4 : 7);
      expect(id).toBe(id.toLowerCase());
    }
  });

  it.each([
    ["uuidv7", (id: string) => parseInt(id.replace(/-/g, "").slice(0, 12), 16)],
    ["ulid", (id: string) => ulidTime(id)],
  ] as const)("a %s batch shares its millisecond and ascends", (kind, timeOf) => {
    const ids = generateIds(kind, 3, now);
    expect(ids.map(timeOf)).toEqual([now, now, now]);
    expect([...ids].sort()).toEqual(ids);
    expect(new Set(ids).size).toBe(3);
  });

  it("a batch drawn at the top of the range stays in range and ascending", () => {
    const ids = generateIds("ulid", 5, now, (n) => new Uint8Array(n).fill(0xff));
    expect(ids[4]!.slice(10)).toBe("ZZZZZZZZZZZZZZZZ");
    expect([...ids].sort()).toEqual(ids);
    const uuids = generateIds("uuidv7", 2, now, (n) => new Uint8Array(n).fill(0xff));
    expect(uuids[1]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7fff-bfff-ffffffffffff$/);
  });

  it("nanoid uses the URL-safe alphabet by the low 6 bits", () => {
    const [id] = generateIds("nanoid", 1, now, (n) => Uint8Array.from({ length: n }, (_, i) => i * 4 + 64));
    expect(id).toHaveLength(21);
    expect(id!.startsWith("AEIMQUYcgkosw")).toBe(true);
  });

  it.each([
    [0, 1],
    [-3, 1],
    [51, 50],
    [Number.NaN, 1],
    [7.9, 7],
  ])("count %s becomes %s", (count, length) => {
    expect(generateIds("uuidv4", count, now)).toHaveLength(length);
  });
});

describe("inspectId", () => {
  const v7 = oracleV7({ msecs: 1_700_000_000_123 });
  const v1 = uuidV1({ msecs: 1_600_000_000_456, nsecs: 0 });
  const v6 = uuidV6({ msecs: 1_650_000_000_789, nsecs: 0 });
  const plain = "f81d4fae-7dec-41d0-a765-00a0c91e6bf6";

  it.each([
    [plain, { version: 4, variant: "RFC 9562", createdMs: null, special: null }],
    [`{${plain.toUpperCase()}}`, { version: 4, normalized: plain }],
    [`urn:uuid:${plain}`, { version: 4, normalized: plain }],
    [`URN:UUID:${plain.replace(/-/g, "")}`, { version: 4, normalized: plain }],
    [v7, { version: 7, createdMs: 1_700_000_000_123 }],
    [v1, { version: 1, createdMs: 1_600_000_000_456 }],
    [v6, { version: 6, createdMs: 1_650_000_000_789 }],
    ["00000000-0000-0000-0000-000000000000", { special: "nil", version: null }],
    ["ffffffff-ffff-ffff-ffff-ffffffffffff", { special: "max", version: null }],
    ["f81d4fae-7dec-41d0-c765-00a0c91e6bf6", { variant: "Microsoft" }],
    ["f81d4fae-7dec-41d0-2765-00a0c91e6bf6", { variant: "NCS" }],
  ])("reads the UUID %s", (text, expected) => {
    expect(inspectId(text)).toMatchObject({ kind: "uuid", ...expected });
  });

  it("reads a ULID's time and random part", () => {
    const id = oracleUlid(1_700_000_000_999);
    const info = inspectId(id.toLowerCase());
    expect(info).toMatchObject({ kind: "ulid", createdMs: 1_700_000_000_999, normalized: id });
    expect(info.kind === "ulid" && info.randomHex).toMatch(/^[0-9a-f]{20}$/);
  });

  it.each(["", "hello", "8ZZZZZZZZZZZZZZZZZZZZZZZZZ", "f81d4fae-7dec-41d0-a765-00a0c91e6bf"])("%j is unknown", (text) => {
    expect(inspectId(text)).toEqual({ kind: "unknown" });
  });
});

describe("escaping", () => {
  it.each([
    ["urlComponent", "a b&c=d/é?#", "a%20b%26c%3Dd%2F%C3%A9%3F%23"],
    ["urlComponent", "-_.!~*'()", "-_.!~*'()"],
    ["url", "https://x.test/a b?q=1&r=é#top", "https://x.test/a%20b?q=1&r=%C3%A9#top"],
    ["html", `<a href="x">'&'</a>`, "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"],
    ["jsonString", 'say "hi"\n\ttab\\', 'say \\"hi\\"\\n\\ttab\\\\'],
  ] as const)("%s encodes %j", (mode, text, expected) => {
    expect(encodeWith(text, mode)).toEqual({ ok: true, value: expected });
    expect(decodeWith(expected, mode)).toEqual({ ok: true, value: text });
  });

  it.each([
    ["urlComponent", "%E0%A4%A", { ok: false, error: "devtools.errors.urlDecode" }],
    ["urlComponent", "100%", { ok: false, error: "devtools.errors.urlDecode" }],
    ["url", "a%26b%20c", { ok: true, value: "a%26b c" }],
    ["html", "&nbsp;&lt;&#65;&#x1F600;&#xD800;&#1114112;&apos;", { ok: true, value: "&nbsp;<A😀&#xD800;&#1114112;'" }],
    ["jsonString", '"quoted\\u00e9"', { ok: true, value: "quotedé" }],
    ["jsonString", "bad \\q", { ok: false, error: "devtools.errors.jsonEscape" }],
    ["jsonString", '"', { ok: false, error: "devtools.errors.jsonEscape" }],
    ["html", "", { ok: true, value: "" }],
  ] as const)("%s decodes %j", (mode, text, expected) => {
    expect(decodeWith(text, mode as EncodeMode)).toEqual(expected);
  });

  it("reports the platform's message for a lone surrogate", () => {
    const result = encodeWith("\ud800", "urlComponent");
    expect(result.ok).toBe(false);
    expect(!result.ok && result.error).toMatch(/URI/);
  });
});

describe("regular expressions", () => {
  it("collects matches with numbered and named groups, telling a missing group from an empty one", () => {
    const result = runRegex("(?<word>a)(b)?(c*)", "", "ab a");
    expect(result).toEqual({
      ok: true,
      value: {
        matches: [
          { text: "ab", index: 0, groups: ["a", "b", ""], named: { word: "a" } },
          { text: "a", index: 3, groups: ["a", undefined, ""], named: { word: "a" } },
        ],
        truncated: 0,
      },
    });
  });

  it.each([
    ["", "", "abc", { ok: true, value: { matches: [], truncated: 0 } }],
    ["(", "", "abc", { ok: false }],
    ["a", "q", "abc", { ok: false }],
  ])("pattern %j flags %j", (pattern, flags, text, expected) => {
    expect(runRegex(pattern, flags, text)).toMatchObject(expected);
  });

  it("caps the matches at 500 and counts the rest", () => {
    const result = runRegex("x", "", "x".repeat(520));
    expect(result.ok && [result.value.matches.length, result.value.truncated]).toEqual([500, 20]);
  });

  it.each([
    ["(\\w+)@(?<host>\\w+)", "", "a@b c@d", "$<host>:$1", { replaced: "b:a d:c", count: 2 }],
    ["o", "", "foo", "[$&$$]", { replaced: "f[o$][o$]", count: 2 }],
    ["", "", "same", "x", { replaced: "same", count: 0 }],
    ["A", "i", "aAa", "-", { replaced: "---", count: 3 }],
  ])("replaces %j in %j", (pattern, flags, text, replacement, expected) => {
    expect(replaceRegex(pattern, flags, text, replacement)).toEqual({ ok: true, value: expected });
  });
});

const b64url = (value: unknown) => Buffer.from(typeof value === "string" ? value : JSON.stringify(value)).toString("base64url");

describe("decodeJwt", () => {
  const now = 1_700_000_000_000;
  const token = (payload: unknown, header: unknown = { alg: "HS256", typ: "JWT" }) => `${b64url(header)}.${b64url(payload)}.sig`;

  it("reads header, payload and the time claims in order", () => {
    const result = decodeJwt(token({ sub: "1", exp: 1_600_000_000, iat: 1_500_000_000, nbf: 1e15 }), now, "en");
    expect(result).toMatchObject({
      ok: true,
      value: {
        header: { alg: "HS256", typ: "JWT" },
        payload: { sub: "1" },
        expired: true,
        payloadText: expect.stringContaining('\n  "sub": "1"'),
        times: [
          { claim: "iat", ms: 1_500_000_000_000, iso: "2017-07-14T02:40:00.000Z", outOfRange: false },
          { claim: "nbf", iso: null, outOfRange: true },
          { claim: "exp", ms: 1_600_000_000_000, iso: "2020-09-13T12:26:40.000Z" },
        ],
      },
    });
  });

  it.each([
    ["  ", null],
    ["a.b.c.d.e", { ok: false, error: "devtools.errors.jwe" }],
    ["abc", { ok: false, error: "devtools.errors.notJwt" }],
    [".abc.def", { ok: false, error: "devtools.errors.notJwt" }],
    [`${b64url("not json")}.${b64url({})}.x`, { ok: false, error: "devtools.errors.badHeader" }],
    [`${b64url({ alg: "none" })}.!!!.`, { ok: false, error: "devtools.errors.badPayload" }],
    [`${b64url({ alg: "none" })}.${b64url({ exp: now / 1000 + 60 })}.`, { ok: true, value: { expired: false } }],
    [`${b64url({ alg: "none" })}.${b64url([1, 2])}`, { ok: true, value: { expired: null, times: [] } }],
  ])("%j", (text, expected) => {
    const result = decodeJwt(text, now, "es");
    if (expected === null) expect(result).toBeNull();
    else expect(result).toMatchObject(expected);
  });
});

describe("verifyJwt", () => {
  const payload = { sub: "user", admin: true };

  it.each(["HS256", "HS384", "HS512"])("%s with the secret is valid, with another secret invalid", async (alg) => {
    const secret = new TextEncoder().encode("correct horse battery staple");
    const jwt = await new SignJWT(payload).setProtectedHeader({ alg }).sign(secret);
    expect(await verifyJwt(jwt, "correct horse battery staple")).toEqual({ state: "valid", alg });
    expect(await verifyJwt(jwt, "wrong")).toEqual({ state: "invalid", alg });
  });

  it.each([
    ["RS256", {}],
    ["RS384", {}],
    ["RS512", {}],
    ["PS256", {}],
    ["PS384", {}],
    ["PS512", {}],
    ["ES256", {}],
    ["ES384", {}],
    ["ES512", {}],
  ])("%s verifies with the PEM and the JWK public key", async (alg) => {
    const { publicKey, privateKey } = await generateKeyPair(alg, { extractable: true });
    const jwt = await new SignJWT(payload).setProtectedHeader({ alg }).sign(privateKey);
    expect(await verifyJwt(jwt, await exportSPKI(publicKey))).toEqual({ state: "valid", alg });
    expect(await verifyJwt(jwt, JSON.stringify(await exportJWK(publicKey)))).toEqual({ state: "valid", alg });
    const tampered = jwt.split(".");
    tampered[1] = b64url({ ...payload, admin: false });
    expect(await verifyJwt(tampered.join("."), await exportSPKI(publicKey))).toEqual({ state: "invalid", alg });
  });

  it("checks PS256 with the salt length of its hash", async () => {
    const { publicKey, privateKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });
    const signingInput = `${b64url({ alg: "PS256" })}.${b64url(payload)}`;
    const signature = nodeSign("sha256", Buffer.from(signingInput), { key: privateKey, padding: constants.RSA_PKCS1_PSS_PADDING, saltLength: 32 });
    const pem = publicKey.export({ type: "spki", format: "pem" }).toString();
    expect(await verifyJwt(`${signingInput}.${signature.toString("base64url")}`, pem)).toEqual({ state: "valid", alg: "PS256" });
  });

  const hs = (header: unknown) => {
    const input = `${b64url(header)}.${b64url(payload)}`;
    return `${input}.${createHmac("sha256", "k").update(input).digest("base64url")}`;
  };

  it.each([
    ["", "k", { state: "idle" }],
    [hs({ alg: "HS256" }), "  ", { state: "idle" }],
    ["a.b.c.d.e", "k", { state: "encrypted" }],
    ["a.b", "k", { state: "malformed" }],
    [hs({ typ: "JWT" }), "k", { state: "malformed" }],
    [hs({ alg: "none" }), "k", { state: "algNone" }],
    [hs({ alg: "NONE" }), "k", { state: "algNone" }],
    [hs({ alg: "EdDSA" }), "k", { state: "unsupported", alg: "EdDSA" }],
    [hs({ alg: "HS256" }).replace(/\.[^.]*$/, ".%%%"), "k", { state: "malformed" }],
    [hs({ alg: "RS256" }), "not a key", { state: "badKey", alg: "RS256" }],
    [hs({ alg: "RS256" }), "{broken", { state: "badKey", alg: "RS256" }],
    [hs({ alg: "HS256" }), "k", { state: "valid", alg: "HS256" }],
  ])("token %#", async (token, key, expected) => {
    expect(await verifyJwt(token, key)).toMatchObject(expected);
  });
});

describe("epoch time", () => {
  it.each([
    [1_700_000_000, "s", 1_700_000_000_000],
    [1_700_000_000_000, "ms", 1_700_000_000_000],
    [1_700_000_000_000_000, "us", 1_700_000_000_000],
    [1_700_000_000_000_000_000, "ns", 1_700_000_000_000],
    [-1_700_000_000, "s", -1_700_000_000_000],
    [999_999_999_999, "s", 999_999_999_999_000],
  ])("%s is read as %s", (n, unit, ms) => {
    expect(epochUnitOf(n)).toBe(unit);
    expect(epochToMs(n)).toBe(ms);
  });

  it.each([
    ["1700000000", "s", "2023-11-14T22:13:20.000Z", 1_700_000_000],
    [" 1700000000000000000 ", "ns", "2023-11-14T22:13:20.000Z", 1_700_000_000],
    ["1.5", "s", "1970-01-01T00:00:01.500Z", 1],
    ["-1.5", "s", "1969-12-31T23:59:58.500Z", -2],
  ])("parses %j", (text, unit, iso, seconds) => {
    expect(parseEpoch(text, 0, "en", "UTC")).toMatchObject({ ok: true, value: { unit, iso, seconds } });
  });

  it.each([
    ["", null],
    ["abc", { ok: false, error: "devtools.errors.notNumber" }],
    ["1e5", { ok: false, error: "devtools.errors.notNumber" }],
    ["9000000000000000000000", { ok: false, error: "devtools.errors.outOfRange" }],
  ])("refuses %j", (text, expected) => {
    expect(parseEpoch(text, 0, "en")).toEqual(expected);
  });

  it.each([
    ["UTC", "es", /martes, 14 de noviembre de 2023, 22:13:20/],
    ["America/Argentina/Buenos_Aires", "es", /martes, 14 de noviembre de 2023, 19:13:20/],
    ["Asia/Tokyo", "en", /Wednesday, November 15, 2023 at 7:13:20\sAM/],
    ["Asia/Kolkata", "en", /Wednesday, November 15, 2023 at 3:43:20\sAM/],
  ])("shows the local time in %s", (zone, locale, expected) => {
    const result = parseEpoch("1700000000", 1_700_000_000_000, locale, zone);
    expect(result).toMatchObject({ ok: true, value: { local: expect.stringMatching(expected) } });
  });

  it.each([
    [0, "2023-11-14T22:13:20"],
    [180, "2023-11-14T19:13:20"],
    [-540, "2023-11-15T07:13:20"],
    [-330, "2023-11-15T03:43:20"],
  ])("with offset %s the local text is %s and converts back", (offset, text) => {
    expect(toDatetimeLocal(1_700_000_000_000, offset)).toBe(text);
    expect(fromDatetimeLocal(text, offset)).toBe(1_700_000_000_000);
  });

  it("says how far away a time is in the locale's narrow words", () => {
    const now = 1_700_000_000_000;
    expect(parseEpoch(String(now / 1000 + 10), now, "en")).toMatchObject({ ok: true, value: { relative: "now" } });
    expect(parseEpoch(String(now / 1000 - 3 * 3600), now, "en")).toMatchObject({ ok: true, value: { relative: "3h ago" } });
    expect(parseEpoch(String(now / 1000 + 2 * 86400), now, "en")).toMatchObject({ ok: true, value: { relative: expect.stringMatching(/in 2 days|in 2d/) } });
  });
});
