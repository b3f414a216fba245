import type { HeaderPair } from "../../commands/web";

// Request templates: {{NAME}} variables, the arguments of a send, literal
// secrets and their conversion into variables, and curl import and export.
// Pure functions of texts.

export const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"] as const;
export type Method = (typeof METHODS)[number];
const BODYLESS = new Set(["GET", "HEAD"]);

export interface HeaderRow {
  name: string;
  value: string;
}

export interface RequestFields {
  method: string;
  url: string;
  headers: HeaderRow[];
  body: string;
}

export interface Replacement {
  header: string;
  varName: string;
}

export const UNNAMED_HEADER = "(sin nombre)";

const VARIABLE = /\{\{\s*([\p{L}\p{N}_.-]+)\s*\}\}/gu;

export const isMethod = (method: string): method is Method => (METHODS as readonly string[]).includes(method);

function namesIn(text: string): string[] {
  return [...text.matchAll(VARIABLE)].map((match) => match[1]!);
}

export function requestVariables(fields: RequestFields): string[] {
  const texts = [fields.url, fields.body, ...fields.headers.flatMap((row) => [row.name, row.value])];
  return [...new Set(texts.flatMap(namesIn))];
}

export function fillTemplate(text: string, values: Readonly<Record<string, string>>): string {
  return text.replace(VARIABLE, (whole, name: string) => (Object.prototype.hasOwnProperty.call(values, name) ? values[name]! : whole));
}

export interface SendArgs {
  method: string;
  url: string;
  headers: HeaderPair[];
  body: string | null;
}

export function buildSendArgs(fields: RequestFields, values: Readonly<Record<string, string>>): SendArgs {
  const method = fields.method;
  return {
    method,
    url: fillTemplate(fields.url.trim(), values),
    headers: fields.headers
      .filter((row) => row.name.trim() !== "")
      .map((row): HeaderPair => [fillTemplate(row.name.trim(), values), fillTemplate(row.value, values)]),
    body: BODYLESS.has(method) || fields.body.trim() === "" ? null : fillTemplate(fields.body, values),
  };
}

// The value without its variables and without a leading scheme word.
function coreOf(value: string): string {
  return value
    .replace(VARIABLE, "")
    .replace(/^\s*(?:bearer|basic|token)(?=\s|$)\s*/i, "")
    .trim();
}

const SECRET_HEADER_NAMES = new Set([
  "authorization",
  "cookie",
  "x-api-key",
  "api-key",
  "api_key",
  "apikey",
  "x-auth-token",
  "auth-token",
  "auth_token",
  "authtoken",
  "token",
  "secret",
  "password",
  "access-token",
  "access_token",
  "accesstoken",
]);

const TOKEN_LIKE = /^[A-Za-z0-9_-]{24,}(?:\.[A-Za-z0-9_-]+)*$/;

export function headerHoldsSecret(name: string, value: string): boolean {
  const core = coreOf(value);
  if (core === "") return false;
  if (SECRET_HEADER_NAMES.has(name.trim().toLowerCase())) return true;
  return TOKEN_LIKE.test(core) && /[A-Za-z]/.test(core) && /[0-9]/.test(core);
}

const SECRET_PARAM_NAMES = new Set([
  ...["access", "refresh", "id", "auth", "api", "client"].flatMap((head) => {
    const tail = head === "api" ? "key" : head === "client" ? "secret" : "token";
    return [`${head}-${tail}`, `${head}_${tail}`, `${head}${tail}`];
  }),
  "key",
  "token",
  "secret",
  "password",
  "passwd",
]);

function decodedName(name: string): string {
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

export function paramHoldsSecret(name: string, value: string): boolean {
  return SECRET_PARAM_NAMES.has(decodedName(name).trim().toLowerCase()) && coreOf(value) !== "";
}

export function variableNameFor(name: string): string {
  const made = name
    .replace(/[^A-Za-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .toUpperCase();
  return made === "" ? "VALUE" : made;
}

export interface Templated {
  text: string;
  replaced: string[];
}

// "name=value" parts joined by "&", each secret value made a variable.
function templatePairs(text: string): Templated {
  const replaced: string[] = [];
  const parts = text.split("&").map((part) => {
    const at = part.indexOf("=");
    if (at <= 0) return part;
    const name = part.slice(0, at);
    if (!paramHoldsSecret(name, part.slice(at + 1))) return part;
    replaced.push(name);
    return `${name}={{${variableNameFor(name)}}}`;
  });
  return { text: parts.join("&"), replaced };
}

export function templateQuery(url: string): Templated {
  const hash = url.indexOf("#");
  const base = hash < 0 ? url : url.slice(0, hash);
  const fragment = hash < 0 ? "" : url.slice(hash);
  const question = base.indexOf("?");
  if (question < 0) return { text: url, replaced: [] };
  const query = templatePairs(base.slice(question + 1));
  return { text: base.slice(0, question + 1) + query.text + fragment, replaced: query.replaced };
}

const JSON_MEMBER = /"([A-Za-z0-9_.-]+)"(\s*:\s*)"((?:[^"\\]|\\.)*)"/g;

export function templateBody(body: string): Templated {
  const trimmed = body.trim();
  if (trimmed === "") return { text: body, replaced: [] };
  if (trimmed.startsWith("{") || trimmed.startsWith("[")) {
    const replaced: string[] = [];
    const text = body.replace(JSON_MEMBER, (whole, key: string, colon: string, value: string) => {
      if (!paramHoldsSecret(key, value)) return whole;
      replaced.push(key);
      return `"${key}"${colon}"{{${variableNameFor(key)}}}"`;
    });
    return { text, replaced };
  }
  if (/^[^\s=&]+=/.test(trimmed)) return templatePairs(body);
  return { text: body, replaced: [] };
}

const shownName = (row: HeaderRow) => row.name.trim() || UNNAMED_HEADER;

export function secretHeaders(rows: readonly HeaderRow[]): string[] {
  return rows.filter((row) => headerHoldsSecret(row.name, row.value)).map(shownName);
}

// What the editor warns about: secret headers, then query and body parameters.
export function secretPlaces(fields: RequestFields): string[] {
  return [...secretHeaders(fields.headers), ...templateQuery(fields.url).replaced, ...templateBody(fields.body).replaced];
}

export function convertSecrets<T extends RequestFields>(fields: T): T {
  const listed = new Set(secretHeaders(fields.headers));
  const headers = fields.headers.map((row) => {
    if (!listed.has(shownName(row))) return row;
    const name = (row.name.trim() || "TOKEN").toUpperCase().replace(/[^A-Z0-9]+/g, "_");
    return { ...row, value: `{{${name}}}` };
  });
  return { ...fields, headers, url: templateQuery(fields.url).text, body: templateBody(fields.body).text };
}

// A secret header value as its scheme word (as typed) and a variable.
function templatedHeaderValue(value: string, varName: string): string {
  const scheme = /^\s*(bearer|basic|token)(?=\s|$)/i.exec(value);
  return `${scheme ? scheme[1] + " " : ""}{{${varName}}}`.trim();
}

const headerVariable = (name: string) => (name.trim().toLowerCase() === "authorization" ? "TOKEN" : variableNameFor(name));

// Every literal secret of the fields as a variable, with where it was.
export function templateSecrets(fields: RequestFields): { fields: RequestFields; replacements: Replacement[] } {
  const replacements: Replacement[] = [];
  const headers = fields.headers.map((row) => {
    if (!headerHoldsSecret(row.name, row.value)) return row;
    const varName = headerVariable(row.name);
    replacements.push({ header: row.name.trim(), varName });
    return { ...row, value: templatedHeaderValue(row.value, varName) };
  });
  const query = templateQuery(fields.url);
  for (const name of query.replaced) replacements.push({ header: `?${name}`, varName: variableNameFor(name) });
  const body = templateBody(fields.body);
  for (const name of body.replaced) replacements.push({ header: `body: ${name}`, varName: variableNameFor(name) });
  return { fields: { ...fields, headers, url: query.text, body: body.text }, replacements };
}

// The address with its query secrets made variables, for answers that leave the widget.
export const redactedUrl = (url: string): string => templateQuery(url).text;

export function splitShellWords(command: string): string[] | null {
  const text = command.replace(/[\\^`](?:\r\n|\n)/g, " ").replace(/\r\n|\n|\r/g, " ");
  const words: string[] = [];
  let word = "";
  let present = false;
  for (let index = 0; index < text.length; index++) {
    const char = text[index]!;
    if (char === "'") {
      const end = text.indexOf("'", index + 1);
      if (end < 0) return null;
      word += text.slice(index + 1, end);
      present = true;
      index = end;
    } else if (char === '"') {
      let closed = false;
      for (index++; index < text.length; index++) {
        const inner = text[index]!;
        if (inner === '"') {
          closed = true;
          break;
        }
        if (inner === "\\" && index + 1 < text.length) word += text[++index];
        else word += inner;
      }
      if (!closed) return null;
      present = true;
    } else if (char === "\\") {
      if (index + 1 < text.length) word += text[++index];
      present = true;
    } else if (/\s/.test(char)) {
      if (present) words.push(word);
      word = "";
      present = false;
    } else {
      word += char;
      present = true;
    }
  }
  if (present) words.push(word);
  return words;
}

export type ImportError = "curlEmpty" | "curlQuotes" | "curlNoCommand" | "curlNoUrl" | `curlMethod:${string}`;

export type ImportResult =
  { ok: false; error: ImportError } | { ok: true; fields: RequestFields; title: string; replacements: Replacement[]; warnings: string[] };

const DATA_FLAGS = new Set(["-d", "--data", "--data-raw", "--data-ascii", "--data-binary"]);
const SKIPPED_WITH_WORD = new Set(["-F", "--form", "-T", "--upload-file"]);
const IGNORED_WITH_WORD = new Set([
  "-o",
  "--output",
  "--max-time",
  "-m",
  "--connect-timeout",
  "--retry",
  "-w",
  "--write-out",
  "--cert",
  "--key",
  "--cacert",
  "--proxy",
  "-x",
]);
const IGNORED = new Set([
  "--compressed",
  "-L",
  "--location",
  "-k",
  "--insecure",
  "-s",
  "--silent",
  "-S",
  "--show-error",
  "-i",
  "--include",
  "-v",
  "--verbose",
  "-g",
  "--globoff",
  "--http1.1",
  "--http2",
  "-f",
  "--fail",
  "-N",
  "--no-buffer",
]);

const encodeComponent = (text: string) => encodeURIComponent(text).replace(/[!'()*]/g, (char) => "%" + char.charCodeAt(0).toString(16).toUpperCase());

// A --data-urlencode word as curl sends it; null when it names a file.
function urlencodedPart(word: string): string | null {
  const equals = word.indexOf("=");
  const at = word.indexOf("@");
  if (equals < 0 && at < 0) return encodeComponent(word);
  if (at >= 0 && (equals < 0 || at < equals)) return null;
  if (equals === 0) return encodeComponent(word.slice(1));
  return word.slice(0, equals) + "=" + encodeComponent(word.slice(equals + 1));
}

// The method and the host (with its written port) of an address, or the
// address itself when it has no host.
export function titleOf(method: string, url: string): string {
  try {
    const host = new URL(url).host;
    if (host !== "") return `${method} ${host}`;
  } catch {
    // Not an absolute address: the address itself.
  }
  return `${method} ${url}`;
}

const isCurl = (word: string) => /(?:^|\/)curl(?:\.exe)?$/i.test(word);
const hasHeader = (headers: readonly HeaderRow[], name: string) => headers.some((row) => row.name.toLowerCase() === name.toLowerCase());

export function importCurl(command: string): ImportResult {
  const trimmed = command.trim();
  if (trimmed === "") return { ok: false, error: "curlEmpty" };
  const words = splitShellWords(trimmed);
  if (words === null) return { ok: false, error: "curlQuotes" };
  const start = words.findIndex(isCurl);
  if (start < 0) return { ok: false, error: "curlNoCommand" };
  let method: string | null = null;
  let url: string | null = null;
  const headers: HeaderRow[] = [];
  const data: string[] = [];
  const warnings: string[] = [];
  let form = false;
  let json = false;
  let user = false;
  const args = words.slice(start + 1);
  for (let index = 0; index < args.length; index++) {
    const word = args[index]!;
    const next = () => (index + 1 < args.length ? args[++index]! : "");
    if (word === "-X" || word === "--request") method = next().toUpperCase();
    else if (word === "-H" || word === "--header") {
      const header = next();
      const colon = header.indexOf(":");
      if (colon < 0) warnings.push(header);
      else headers.push({ name: header.slice(0, colon).trim(), value: header.slice(colon + 1).trim() });
    } else if (DATA_FLAGS.has(word)) {
      data.push(next());
      form = true;
    } else if (word === "--data-urlencode") {
      const part = next();
      const encoded = urlencodedPart(part);
      if (encoded === null) warnings.push(`--data-urlencode ${part}`);
      else data.push(encoded);
      form = true;
    } else if (word === "--json") {
      data.push(next());
      json = true;
    } else if (word === "-u" || word === "--user") {
      next();
      user = true;
    } else if (word === "-b" || word === "--cookie") headers.push({ name: "Cookie", value: next() });
    else if (word === "-A" || word === "--user-agent") headers.push({ name: "User-Agent", value: next() });
    else if (word === "-e" || word === "--referer") headers.push({ name: "Referer", value: next() });
    else if (word === "--url") url = next();
    else if (SKIPPED_WITH_WORD.has(word)) {
      warnings.push(word);
      next();
    } else if (IGNORED_WITH_WORD.has(word)) next();
    else if (IGNORED.has(word)) continue;
    else if (word.startsWith("-") && word !== "-") warnings.push(word);
    else if (url === null) url = word;
    else warnings.push(word);
  }
  if (url === null || url.trim() === "") return { ok: false, error: "curlNoUrl" };
  if (json && !hasHeader(headers, "content-type")) headers.push({ name: "Content-Type", value: "application/json" });
  if (user) {
    headers.push({ name: "Authorization", value: "Basic {{BASIC_AUTH}}" });
    warnings.push("-u");
  }
  const joined = data.join("&");
  if (form && /^[^\s=&{[]+=/.test(joined.trim()) && !hasHeader(headers, "content-type"))
    headers.push({ name: "Content-Type", value: "application/x-www-form-urlencoded" });
  const chosen = method ?? (data.length > 0 ? "POST" : "GET");
  if (!isMethod(chosen)) return { ok: false, error: `curlMethod:${chosen}` };
  const templated = templateSecrets({ method: chosen, url, headers, body: joined });
  // The title comes from the templated address: one without a host would
  // otherwise carry its query secrets into the saved title.
  return { ok: true, fields: templated.fields, title: titleOf(chosen, templated.fields.url), replacements: templated.replacements, warnings };
}

const singleQuoted = (text: string) => `'${text.replace(/'/g, "'\\''")}'`;

// The request as a curl command; every literal secret leaves as a variable,
// so no token is ever part of an export.
export function exportCurl(request: RequestFields): string {
  const { fields } = templateSecrets(request);
  const method = fields.method.toUpperCase();
  const lines = [`curl${method === "GET" ? "" : ` -X ${method}`} ${singleQuoted(fields.url.trim())}`];
  for (const row of fields.headers) if (row.name.trim() !== "") lines.push(`  -H ${singleQuoted(`${row.name.trim()}: ${row.value}`)}`);
  if (fields.body.trim() !== "" && !BODYLESS.has(method)) lines.push(`  --data-raw ${singleQuoted(fields.body.trim())}`);
  return lines.join(" \\\n");
}
