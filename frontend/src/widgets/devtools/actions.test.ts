/// <reference types="node" />
import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { makeDevtoolsActions } from "./actions";
import { RegexRunner, answerRegexRequest, type RegexRequest, type WorkerLike } from "./regex-runner";
import { texts } from "./texts";

// A worker that answers at once, or never when the pattern says so.
function instantRunner(): RegexRunner {
  let timeout: (() => void) | null = null;
  return new RegexRunner({
    createWorker: () => {
      const worker: WorkerLike = {
        onmessage: null,
        onerror: null,
        postMessage(message) {
          const { seq, request } = message as { seq: number; request: RegexRequest };
          if (request.pattern === "(a+)+$") queueMicrotask(() => timeout?.());
          else worker.onmessage?.({ data: { seq, outcome: answerRegexRequest(request) } });
        },
        terminate() {},
      };
      queueMicrotask(() => worker.onmessage?.({ data: { ready: true } }));
      return worker;
    },
    setTimer: (run) => {
      timeout = run;
      return run;
    },
    clearTimer: () => {},
    warn: () => {},
  });
}

const NOW = 1_700_000_000_000;
const actions = makeDevtoolsActions({ now: () => NOW, makeRegexRunner: async () => instantRunner() });
const call = (name: string, input: Record<string, unknown>) => actions.find((action) => action.name === name)!.handler(input);

describe("devtools actions", () => {
  it("has the twelve actions, each with a description and an object schema", () => {
    expect(actions.map((action) => action.name)).toEqual([
      "devtools_json",
      "devtools_base64",
      "devtools_hash",
      "devtools_uuid",
      "devtools_id_inspect",
      "devtools_jwt_decode",
      "devtools_epoch",
      "devtools_encode",
      "devtools_regex",
      "devtools_curl_to_code",
      "devtools_svg_to_data_uri",
      "devtools_cert_decode",
    ]);
    for (const action of actions) {
      expect(action.description).toContain("Trovane");
      expect(action.inputSchema.type).toBe("object");
    }
  });

  it.each([
    ["devtools_json", {}, "Missing 'text' argument."],
    ["devtools_json", { text: "" }, "'text' is empty. Send actual content."],
    ["devtools_json", { text: "{}", mode: "ugly" }, `Unknown mode "ugly". Use 'pretty' or 'minify'.`],
    ["devtools_json", { text: "{}", indent: "8" }, `Unknown indent "8". Use '2', '4' or 'tab'.`],
    ["devtools_json", { text: '{"a":1,}' }, "Invalid JSON at line 1, column 8: There's an extra comma before “}”"],
    ["devtools_base64", { text: "x" }, `Missing or unknown mode "". Use 'encode' or 'decode'.`],
    ["devtools_base64", { text: "a-b+", mode: "decode" }, "Invalid Base64"],
    ["devtools_hash", { text: "x", algo: "crc" }, `Unknown algo "crc". Use one of md5, sha1, sha256, sha512 or 'all'.`],
    ["devtools_uuid", { kind: "v9" }, `Unknown kind "v9". Use one of uuidv4, uuidv7, ulid, nanoid.`],
    ["devtools_uuid", { count: 0 }, "count must be a number between 1 and 50."],
    ["devtools_uuid", { count: "many" }, "count must be a number between 1 and 50."],
    ["devtools_uuid", { count: 51 }, "count is capped at 50 (asked for 51)."],
    ["devtools_id_inspect", { id: "   " }, "'id' is empty: it arrived as whitespace only. Send actual content."],
    ["devtools_jwt_decode", { token: "a.b.c.d.e" }, "This is a JWE (an ENCRYPTED token), not a JWS: its five parts cannot be read without the decryption key."],
    ["devtools_jwt_decode", { token: "  " }, "Could not decode the token."],
    ["devtools_epoch", { value: "  " }, "'  ' is not a Unix timestamp (expected seconds or milliseconds)."],
    ["devtools_epoch", { value: "soon" }, "Not a number"],
    ["devtools_encode", { text: "x", mode: "rot13" }, `Missing or unknown mode "rot13". Use one of urlComponent, url, html, jsonString.`],
    ["devtools_encode", { text: "x", mode: "url", direction: "up" }, `Unknown direction "up". Use 'encode' or 'decode'.`],
    ["devtools_encode", { text: "%E0%A4%A", mode: "urlComponent", direction: "decode" }, "It wasn't encoded (there is a stray % or an invalid sequence)"],
    ["devtools_regex", { pattern: "" }, "'pattern' is empty. Send actual content."],
    ["devtools_regex", { pattern: "(" }, /Invalid regular expression/],
    ["devtools_regex", { pattern: "(a+)+$", text: `${"a".repeat(30)}b` }, /catastrophic backtracking/],
    ["devtools_curl_to_code", { command: "curl x", target: "cobol" }, 'Unknown target "cobol". Use one of: fetch, python, go, rust, php.'],
    ["devtools_curl_to_code", { command: "wget x" }, "This doesn't start with “curl”"],
    ["devtools_svg_to_data_uri", { svg: "<svg/>", output: "png" }, 'Unknown output "png". Use one of: optimized, dataUri, cssBackground, img.'],
    ["devtools_svg_to_data_uri", { svg: "<svg/>", encoding: "hex" }, 'Unknown encoding "hex". Use "url" or "base64".'],
    ["devtools_svg_to_data_uri", { svg: "<div/>" }, "I couldn't find an <svg> tag"],
    ["devtools_cert_decode", { pem: "nope" }, "This doesn't look like a certificate: expected a PEM block or Base64 DER"],
  ])("%s %j fails", async (name, input, message) => {
    await expect(call(name, input)).rejects.toThrow(message);
  });

  it.each([
    [
      "devtools_json",
      { text: '{"id":12345678901234567890,"a":1,"a":2}', mode: "minify" },
      { result: '{"id":12345678901234567000,"a":2}', precisionLost: ["12345678901234567890"], duplicateKeys: ["a"] },
    ],
    ["devtools_json", { text: '{"a":1}', indent: "tab" }, { result: '{\n\t"a": 1\n}' }],
    ["devtools_base64", { text: "SGVsbG8", mode: "decode" }, { result: "Hello" }],
    ["devtools_hash", { text: "abc", algo: "md5" }, { md5: "900150983cd24fb0d6963f7d28e17f72" }],
    ["devtools_id_inspect", { id: "nope" }, { kind: "unknown", hint: "Not a UUID or a ULID." }],
    [
      "devtools_id_inspect",
      { id: " 018bcfe5-6800-7000-8000-000000000000 " },
      { kind: "uuid", version: 7, variant: "RFC 9562", special: null, createdMs: 1_700_000_000_000, createdIso: "2023-11-14T22:13:20.000Z" },
    ],
    ["devtools_epoch", { value: "1700000000000" }, { ms: 1_700_000_000_000, seconds: 1_700_000_000, unit: "ms", iso: "2023-11-14T22:13:20.000Z" }],
    ["devtools_encode", { text: "<b>", mode: "html" }, { result: "&lt;b&gt;" }],
    ["devtools_regex", { pattern: "a(x)?", text: "a" }, { count: 1, truncated: 0, matches: [{ text: "a", index: 0, groups: [null] }] }],
    ["devtools_regex", { pattern: "(?<n>\\d)", text: "1 2", replacement: "<$<n>>" }, { replaced: "<1> <2>", count: 2 }],
    [
      "devtools_curl_to_code",
      { command: "curl -k -F f=@x https://x --retry 3" },
      {
        method: "POST",
        url: "https://x",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: "f=@x",
        insecure: true,
        ignoredFlags: ["--retry"],
        approximations: ["multipart"],
      },
    ],
    [
      "devtools_svg_to_data_uri",
      { svg: "<svg><script/></svg>" },
      {
        text: "data:image/svg+xml,%3Csvg%3E%3Cscript/%3E%3C/svg%3E",
        warnings: ["It has a <script>: as an image it doesn't run, but opened directly it does."],
      },
    ],
  ])("%s %j", async (name, input, expected) => {
    expect(await call(name, input)).toMatchObject(expected);
  });

  it("generates ids and decodes a JWT without claiming to verify it", async () => {
    expect(await call("devtools_uuid", { kind: "ulid", count: "3" })).toMatchObject({ kind: "ulid", count: 3, ids: expect.any(Array) });
    const part = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");
    const token = `${part({ alg: "HS256" })}.${part({ exp: NOW / 1000 - 1, iat: 1e14 })}.x`;
    expect(await call("devtools_jwt_decode", { token })).toEqual({
      header: { alg: "HS256" },
      payload: { exp: NOW / 1000 - 1, iat: 1e14 },
      expired: true,
      times: [
        { claim: "iat", ms: 1e17, iso: null, outOfRange: true },
        { claim: "exp", ms: NOW - 1000, iso: "2023-11-14T22:13:19.000Z" },
      ],
      signatureVerified: false,
    });
  });
});

describe("the text bundle", () => {
  it("holds the same keys in Spanish and English", () => {
    expect(keyPaths(texts.es).sort()).toEqual(keyPaths(texts.en).sort());
    expect(keyPaths(texts.es).length).toBe(167);
  });
});
