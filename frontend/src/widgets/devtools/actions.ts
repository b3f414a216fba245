import { requireText } from "../agent/args";
import type { RegexRunner } from "./regex-runner";

// The widget's agent actions: plain records (name, English description,
// input schema) with handlers that load the engines on demand and fail with
// one English message.

export interface DevtoolsAction {
  [key: string]: unknown;
  name: string;
  description: string;
  inputSchema: { type: "object"; properties: Record<string, unknown>; required: string[] };
  handler: (input: Record<string, unknown>) => Promise<unknown>;
}

export interface ActionDeps {
  now(): number;
  makeRegexRunner(): Promise<RegexRunner>;
}

function optionalText(value: unknown, fallback: string): string {
  if (value === null || value === undefined) return fallback;
  return typeof value === "string" ? value : String(value as number);
}

const text = (description: string) => ({ type: "string", description });
const oneOf = (values: readonly string[], description: string) => ({ type: "string", enum: [...values], description });

const loadModel = () => import("./model");
const loadTexts = () => import("./texts");

async function english(key: string, values?: Record<string, string | number>): Promise<string> {
  return (await loadTexts()).englishText(key, values);
}

const ID_KIND_LIST = "uuidv4, uuidv7, ulid, nanoid";

export function makeDevtoolsActions(deps: ActionDeps): DevtoolsAction[] {
  return [
    {
      name: "devtools_json",
      description:
        "Pretty-print or minify a JSON string with the Trovane Dev tools widget. When the input is not valid JSON it errors with the line and column of the problem plus what is wrong in plain words (extra comma, single quotes, unquoted key, unescaped line break…), which makes it a quick way to find out WHY a payload is malformed — the location comes from the widget's own scanner, so it is the same on macOS and Windows (the JS engines disagree: JavaScriptCore reports no position at all). An invisible offender (a non-breaking space or a BOM pasted from a web page) is named by codepoint, e.g. U+00A0. It also reports what the JSON round-trip silently destroys: 'precisionLost' lists number literals too long for a double (a 19-digit API id, a long decimal) and 'duplicateKeys' lists keys repeated inside one object, which JSON.parse resolves by keeping the last one. Both come back alongside a correct result, not as errors. Pure text transform — nothing is stored.",
      inputSchema: {
        type: "object",
        properties: {
          text: text("The JSON text."),
          mode: oneOf(["pretty", "minify"], "Default 'pretty'."),
          indent: oneOf(["2", "4", "tab"], "Indent of 'pretty'. Default '2'."),
        },
        required: ["text"],
      },
      handler: async (input) => {
        const source = requireText(input.text, "text", { trim: false });
        const mode = optionalText(input.mode, "pretty");
        if (mode !== "pretty" && mode !== "minify") throw new Error(`Unknown mode "${mode}". Use 'pretty' or 'minify'.`);
        const indent = optionalText(input.indent, "2");
        if (indent !== "2" && indent !== "4" && indent !== "tab") throw new Error(`Unknown indent "${indent}". Use '2', '4' or 'tab'.`);
        const model = await loadModel();
        const checked = model.checkJson(source);
        if (!checked.ok) {
          const message = await english(checked.error, checked.values);
          throw new Error(checked.at ? `Invalid JSON at line ${checked.at.line}, column ${checked.at.column}: ${message}` : `Invalid JSON: ${message}`);
        }
        const formatted = model.formatJson(source, mode, indent === "tab" ? "tab" : indent === "4" ? 4 : 2);
        const answer: Record<string, unknown> = { result: formatted.ok ? formatted.value : "" };
        if (checked.value.lossy.length > 0) answer.precisionLost = checked.value.lossy;
        if (checked.value.duplicateKeys.length > 0) answer.duplicateKeys = checked.value.duplicateKeys;
        return answer;
      },
    },
    {
      name: "devtools_base64",
      description:
        "Encode text to Base64 or decode Base64 to text with the Trovane Dev tools widget. UTF-8 safe both ways. Decoding accepts the standard and the base64URL alphabet (- and _, padding optional) but not a mix of both, and tells invalid Base64 apart from valid Base64 whose bytes are not UTF-8 text (an image, a zip, a key). Pure and offline.",
      inputSchema: {
        type: "object",
        properties: { text: text("The text or the Base64."), mode: oneOf(["encode", "decode"], "Which way.") },
        required: ["text", "mode"],
      },
      handler: async (input) => {
        const source = requireText(input.text, "text", { trim: false });
        const mode = optionalText(input.mode, "");
        if (mode !== "encode" && mode !== "decode") throw new Error(`Missing or unknown mode "${mode}". Use 'encode' or 'decode'.`);
        const model = await loadModel();
        const result = mode === "encode" ? model.base64Encode(source) : model.base64Decode(source);
        if (!result.ok) throw new Error(await english(result.error));
        return { result: result.value };
      },
    },
    {
      name: "devtools_hash",
      description:
        "Hash text with the Trovane Dev tools widget: md5, sha1, sha256 and sha512, ALL FOUR at once unless you ask for one. Returns the lowercase hex digest of the UTF-8 bytes, and the four come together because the usual question is 'does this match the published checksum?' and you don't always know which algorithm produced it. Pure and offline. ⚠️ md5 and sha1 are here to READ what already exists (git objects, ETags, legacy checksums); never use them for a signature or a security decision.",
      inputSchema: {
        type: "object",
        properties: { text: text("The text to hash."), algo: oneOf(["md5", "sha1", "sha256", "sha512", "all"], "Default 'all'.") },
        required: ["text"],
      },
      handler: async (input) => {
        const source = requireText(input.text, "text", { trim: false });
        const algo = optionalText(input.algo, "all");
        const model = await loadModel();
        const algos = algo === "all" ? [...model.HASH_ALGOS] : (model.HASH_ALGOS as readonly string[]).includes(algo) ? [algo] : null;
        if (algos === null) throw new Error(`Unknown algo "${algo}". Use one of md5, sha1, sha256, sha512 or 'all'.`);
        const answer: Record<string, string> = {};
        for (const name of algos) {
          const digest = await model.hashText(source, name);
          if (!digest.ok) throw new Error(await english(digest.error));
          answer[name] = digest.value;
        }
        return answer;
      },
    },
    {
      name: "devtools_uuid",
      description:
        "Generate identifiers with the Trovane Dev tools widget from a cryptographic random source: uuidv4 (random), uuidv7 (time-sortable: starts with the millisecond), ulid (time-sortable, 26 Crockford base32 characters) or nanoid (21 URL-safe characters). Up to 50 at once; a batch of uuidv7 or ulid shares one millisecond and has consecutive tails, so it sorts in the order it was made.",
      inputSchema: {
        type: "object",
        properties: {
          kind: oneOf(["uuidv4", "uuidv7", "ulid", "nanoid"], "Default 'uuidv4'."),
          count: { type: "integer", minimum: 1, maximum: 50, description: "How many, 1 to 50. Default 1." },
        },
        required: [],
      },
      handler: async (input) => {
        const kind = optionalText(input.kind, "uuidv4");
        const model = await loadModel();
        if (!(model.ID_KINDS as readonly string[]).includes(kind)) throw new Error(`Unknown kind "${kind}". Use one of ${ID_KIND_LIST}.`);
        const count = input.count === undefined || input.count === null ? 1 : Number(input.count);
        if (!Number.isFinite(count) || count < 1) throw new Error("count must be a number between 1 and 50.");
        if (count > model.MAX_IDS) throw new Error(`count is capped at 50 (asked for ${count}).`);
        const ids = model.generateIds(kind as (typeof model.ID_KINDS)[number], count, deps.now());
        return { kind, count: ids.length, ids };
      },
    },
    {
      name: "devtools_id_inspect",
      description:
        "Read an identifier with the Trovane Dev tools widget: tells a UUID (its version and variant, nil and max included) from a ULID, and gives the creation time that UUID v1, v6, v7 and ULID carry inside. Accepts a UUID in braces, with a 'urn:uuid:' prefix, in upper case or without dashes. Anything else comes back as kind 'unknown'.",
      inputSchema: { type: "object", properties: { id: text("The UUID or ULID.") }, required: ["id"] },
      handler: async (input) => {
        const id = requireText(input.id, "id");
        const info = (await loadModel()).inspectId(id);
        if (info.kind === "unknown") return { kind: "unknown", hint: "Not a UUID or a ULID." };
        const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());
        if (info.kind === "ulid")
          return { kind: "ulid", createdMs: info.createdMs, createdIso: iso(info.createdMs), randomHex: info.randomHex, normalized: info.normalized };
        return {
          kind: "uuid",
          version: info.version,
          variant: info.variant,
          special: info.special,
          normalized: info.normalized,
          createdMs: info.createdMs,
          createdIso: iso(info.createdMs),
        };
      },
    },
    {
      name: "devtools_jwt_decode",
      description:
        "Decode a JWT with the Trovane Dev tools widget: header, payload and the iat/nbf/exp claims as dates, plus whether it has expired. The signature is NOT verified by this tool (signatureVerified is always false): verification needs the secret or the key and is offered only in the widget's own view. A five-part token is an encrypted JWE and is reported as an error. A time claim outside the range of dates comes back with iso null and outOfRange true.",
      inputSchema: { type: "object", properties: { token: text("The JWT.") }, required: ["token"] },
      handler: async (input) => {
        const token = requireText(input.token, "token", { trim: false });
        const decoded = (await loadModel()).decodeJwt(token, deps.now(), "en");
        if (decoded === null) throw new Error("Could not decode the token.");
        if (!decoded.ok) throw new Error(await english(decoded.error));
        const { header, payload, expired, times } = decoded.value;
        return {
          header,
          payload,
          expired,
          times: times.map((time) =>
            time.outOfRange ? { claim: time.claim, ms: time.ms, iso: null, outOfRange: true } : { claim: time.claim, ms: time.ms, iso: time.iso },
          ),
          signatureVerified: false,
        };
      },
    },
    {
      name: "devtools_epoch",
      description:
        "Convert a Unix timestamp to a date with the Trovane Dev tools widget. The unit is guessed from the magnitude (|n| < 1e12 seconds, then milliseconds below 1e15, microseconds below 1e18, else nanoseconds) and returned in 'unit', with the milliseconds, the whole seconds and the ISO text (UTC).",
      inputSchema: { type: "object", properties: { value: text("The timestamp, as text: digits with an optional '-' and fraction.") }, required: ["value"] },
      handler: async (input) => {
        const value = requireText(input.value, "value", { trim: false });
        const reading = (await loadModel()).parseEpoch(value, deps.now(), "en");
        if (reading === null) throw new Error(`'${value}' is not a Unix timestamp (expected seconds or milliseconds).`);
        if (!reading.ok) throw new Error(await english(reading.error));
        return { ms: reading.value.ms, seconds: reading.value.seconds, unit: reading.value.unit, iso: reading.value.iso };
      },
    },
    {
      name: "devtools_encode",
      description:
        "Escape or unescape text with the Trovane Dev tools widget. Modes: 'urlComponent' percent-encodes everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) (for a value inside a URL); 'url' also keeps ; , / ? : @ & = + $ # (for a whole URL) and decoding leaves escapes of those reserved characters as they are; 'html' escapes & < > \" ' and decodes &amp; &lt; &gt; &quot; &apos; and numeric references, leaving any other entity literal; 'jsonString' writes the JSON string escaping without the surrounding quotes and decodes text as a JSON string (quotes optional). A stray % or a broken JSON escape is an error.",
      inputSchema: {
        type: "object",
        properties: {
          text: text("The text."),
          mode: oneOf(["urlComponent", "url", "html", "jsonString"], "The escaping."),
          direction: oneOf(["encode", "decode"], "Default 'encode'."),
        },
        required: ["text", "mode"],
      },
      handler: async (input) => {
        const source = requireText(input.text, "text", { trim: false });
        const model = await loadModel();
        const mode = optionalText(input.mode, "");
        if (!(model.ENCODE_MODES as readonly string[]).includes(mode))
          throw new Error(`Missing or unknown mode "${mode}". Use one of urlComponent, url, html, jsonString.`);
        const direction = optionalText(input.direction, "encode");
        if (direction !== "encode" && direction !== "decode") throw new Error(`Unknown direction "${direction}". Use 'encode' or 'decode'.`);
        const typed = mode as (typeof model.ENCODE_MODES)[number];
        const result = direction === "encode" ? model.encodeWith(source, typed) : model.decodeWith(source, typed);
        if (!result.ok) throw new Error(await english(result.error));
        return { result: result.value };
      },
    },
    {
      name: "devtools_regex",
      description:
        "Test an ECMAScript regular expression with the Trovane Dev tools widget. Returns the matches with their index and capture groups (numbered, and named ones under 'named'), capped at 500 ('truncated' counts the rest); a group that did not take part is null, an empty capture is \"\". The search is always global, whatever the flags. With 'replacement' it replaces every match instead ($1, $<name>, $& and $$ work) and returns the text and the count. The run happens off the page's thread and a pattern that does not finish within 250 ms is cut off and reported as such.",
      inputSchema: {
        type: "object",
        properties: {
          pattern: text("The pattern, without slashes."),
          text: text("The text to search. Default empty."),
          flags: text("Flags such as 'i', 'm', 's', 'u'; 'g' is always added."),
          replacement: text("When given, replace the matches with this template."),
        },
        required: ["pattern"],
      },
      handler: async (input) => {
        const pattern = requireText(input.pattern, "pattern", { trim: false });
        const request = { pattern, flags: optionalText(input.flags, ""), text: optionalText(input.text, "") };
        const runner = await deps.makeRegexRunner();
        try {
          const outcome = await runner.run(
            input.replacement === undefined || input.replacement === null ? request : { ...request, replacement: optionalText(input.replacement, "") },
          );
          if (outcome.kind === "timeout") {
            throw new Error(
              'This pattern doesn\'t finish on this text (catastrophic backtracking), so it was cut off. Do NOT read this as "no matches" and do not retry it unchanged: it is a fact about the pattern. Check for nested quantifiers like (a+)+.',
            );
          }
          if (outcome.kind === "superseded") throw new Error("The regex run was abandoned before finishing. Retry the call.");
          if (outcome.kind === "unavailable") throw new Error(await english("devtools.regex.noWorker"));
          if (!outcome.result.ok) throw new Error(outcome.result.error || "Invalid regular expression.");
          if (outcome.kind === "replaced") return { replaced: outcome.result.value.replaced, count: outcome.result.value.count };
          const { matches, truncated } = outcome.result.value;
          return {
            count: matches.length + truncated,
            truncated,
            matches: matches.map((match) => {
              const row: Record<string, unknown> = { text: match.text, index: match.index, groups: match.groups.map((group) => group ?? null) };
              if (match.named) row.named = Object.fromEntries(Object.entries(match.named).map(([name, value]) => [name, value ?? null]));
              return row;
            }),
          };
        } finally {
          runner.dispose();
        }
      },
    },
    {
      name: "devtools_curl_to_code",
      description:
        "Turn a curl command into code with the Trovane Dev tools widget: fetch (JavaScript), python (requests), go (net/http), rust (reqwest) or php (curl). Accepts what a browser's 'Copy as cURL' produces, including bash (\\), cmd (^) and PowerShell (`) line continuations, and applies curl's implicit defaults (POST when there is a body, the Content-Type curl would send). Flags that have no equivalent in the code come back in 'ignoredFlags' and the places where the code is only an approximation in 'approximations'. It is a parser: nothing is executed or fetched.",
      inputSchema: {
        type: "object",
        properties: { command: text("The curl command."), target: oneOf(["fetch", "python", "go", "rust", "php"], "Default 'fetch'.") },
        required: ["command"],
      },
      handler: async (input) => {
        const command = requireText(input.command, "command");
        const curl = await import("./curl");
        const target = optionalText(input.target, "fetch");
        if (!(curl.CURL_TARGETS as readonly string[]).includes(target))
          throw new Error(`Unknown target "${target}". Use one of: fetch, python, go, rust, php.`);
        const parsed = curl.parseCurl(command);
        if (!parsed.ok) throw new Error(await english(parsed.key));
        const { request } = parsed;
        return {
          code: curl.emitCode(request, target as (typeof curl.CURL_TARGETS)[number]),
          method: request.method,
          url: request.url,
          headers: Object.fromEntries(request.headers),
          body: request.body,
          insecure: request.insecure,
          ignoredFlags: request.ignored,
          approximations: request.warnings,
        };
      },
    },
    {
      name: "devtools_svg_to_data_uri",
      description:
        "Clean an SVG and turn it into a data URI with the Trovane Dev tools widget. It strips what does not render (XML declaration, DOCTYPE, comments, metadata, desc, editor namespaces, extra whitespace) and leaves paths, ids and animations untouched. Outputs: the clean SVG, the data URI, a CSS background-image rule or an img tag. URL encoding is the default because it is smaller than Base64 for SVG. Returns the byte sizes before and after, and warns about scripts, inline event handlers and SMIL animation.",
      inputSchema: {
        type: "object",
        properties: {
          svg: text("The SVG markup."),
          output: oneOf(["optimized", "dataUri", "cssBackground", "img"], "Default 'dataUri'."),
          encoding: oneOf(["url", "base64"], "Default 'url'."),
        },
        required: ["svg"],
      },
      handler: async (input) => {
        const svg = requireText(input.svg, "svg");
        const module = await import("./svg");
        const output = optionalText(input.output, "dataUri");
        if (!(module.SVG_OUTPUTS as readonly string[]).includes(output))
          throw new Error(`Unknown output "${output}". Use one of: optimized, dataUri, cssBackground, img.`);
        const encoding = optionalText(input.encoding, "url");
        if (encoding !== "url" && encoding !== "base64") throw new Error(`Unknown encoding "${encoding}". Use "url" or "base64".`);
        const converted = module.convertSvg(svg, output as (typeof module.SVG_OUTPUTS)[number], encoding);
        if (!converted.ok) throw new Error(await english(converted.error));
        const { text: shown, originalBytes, optimizedBytes, encodedBytes, warnings } = converted.value;
        return { text: shown, originalBytes, optimizedBytes, encodedBytes, warnings: await Promise.all(warnings.map((key) => english(key))) };
      },
    },
    {
      name: "devtools_cert_decode",
      description:
        "Read an X.509 certificate (PEM, or bare Base64 DER) with the Trovane Dev tools widget: subject, issuer, validity, SANs, key, signature algorithm, serial, key usages, basic constraints and the SHA-256 fingerprint. It reports only what the certificate says about itself: it verifies neither the signature nor the chain (signatureVerified and chainValidated are always false). 'selfSigned' means the subject equals the issuer; 'status' is a date comparison with today; an empty 'altNames' means the certificate is valid for no domain in current browsers. When several PEM blocks are pasted, the first is read and 'certificatesInInput' says how many there were.",
      inputSchema: { type: "object", properties: { pem: text("The certificate.") }, required: ["pem"] },
      handler: async (input) => {
        const pem = requireText(input.pem, "pem");
        const cert = await import("./cert");
        const decoded = cert.decodeCertificate(pem);
        if (!decoded.ok) throw new Error(await english(decoded.error));
        const value = decoded.value;
        const now = deps.now();
        const fingerprint = await cert.certFingerprint(value.der).catch(() => null);
        return {
          subject: value.subject.text,
          issuer: value.issuer.text,
          commonName: value.subject.parts.find((part) => part.key === "CN")?.value ?? null,
          notBefore: new Date(value.notBeforeMs).toISOString(),
          notAfter: new Date(value.notAfterMs).toISOString(),
          status: cert.certStatus(value, now),
          daysUntilExpiry: cert.daysUntil(value.notAfterMs, now),
          serial: value.serial,
          signatureAlgorithm: value.signatureAlgorithm,
          publicKey: value.publicKey,
          altNames: value.altNames,
          keyUsage: value.keyUsage,
          extendedKeyUsage: value.extendedKeyUsage,
          basicConstraints: value.basicConstraints,
          selfSigned: value.selfSigned,
          fingerprintSha256: fingerprint,
          certificatesInInput: Math.max(1, cert.countPemBlocks(pem)),
          signatureVerified: false,
          chainValidated: false,
        };
      },
    },
  ];
}

export const devtoolsActions: DevtoolsAction[] = makeDevtoolsActions({
  now: () => Date.now(),
  makeRegexRunner: async () => {
    const [{ browserRegexRunner }, { moduleLogger }] = await Promise.all([import("./regex-runner"), import("../../log")]);
    const log = moduleLogger("devtools");
    return browserRegexRunner((message) => log.warn(message));
  },
});
