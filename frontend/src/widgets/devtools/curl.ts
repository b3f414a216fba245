// A curl command line read into a request and written again as code. The
// tokenizer follows the shell's quoting only as far as a pasted command
// needs; nothing is ever executed.

export const CURL_TARGETS = ["fetch", "python", "go", "rust", "php"] as const;
export type CurlTarget = (typeof CURL_TARGETS)[number];
export const CURL_TARGET_LABELS: Record<CurlTarget, string> = {
  fetch: "JS (fetch)",
  python: "Python (requests)",
  go: "Go (net/http)",
  rust: "Rust (reqwest)",
  php: "PHP (curl)",
};

export type CurlWarning = "fileBody" | "multipart" | "cookieFile";

export interface CurlRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: string | null;
  basicAuth: string | null;
  insecure: boolean;
  ignored: string[];
  warnings: CurlWarning[];
}

export type CurlError = "empty" | "notCurl" | "noUrl";

export type CurlParse = { ok: true; request: CurlRequest } | { ok: false; error: CurlError; key: string };

export function tokenizeCurl(command: string): string[] {
  const tokens: string[] = [];
  let current = "";
  let inToken = false;
  let i = 0;
  const isBreakAt = (at: number) => command[at] === "\n" || (command[at] === "\r" && command[at + 1] === "\n");
  while (i < command.length) {
    const c = command[i]!;
    if (c === "'") {
      const close = command.indexOf("'", i + 1);
      const end = close < 0 ? command.length : close;
      current += command.slice(i + 1, end);
      inToken = true;
      i = end + 1;
      continue;
    }
    if (c === '"') {
      inToken = true;
      i++;
      while (i < command.length && command[i] !== '"') {
        if (command[i] === "\\" && i + 1 < command.length) i++;
        current += command[i];
        i++;
      }
      i++;
      continue;
    }
    if ((c === "\\" || c === "^" || c === "`") && isBreakAt(i + 1)) {
      i += command[i + 1] === "\r" ? 3 : 2;
      continue;
    }
    if (c === "\\" && i + 1 < command.length) {
      current += command[i + 1];
      inToken = true;
      i += 2;
      continue;
    }
    if (/\s/.test(c)) {
      if (inToken) tokens.push(current);
      current = "";
      inToken = false;
      i++;
      continue;
    }
    current += c;
    inToken = true;
    i++;
  }
  if (inToken) tokens.push(current);
  return tokens;
}

const IGNORED_WITH_VALUE = new Set([
  "--connect-timeout",
  "--max-time",
  "-m",
  "--retry",
  "--resolve",
  "--cacert",
  "--cert",
  "--key",
  "-A",
  "--user-agent",
  "-e",
  "--referer",
  "--proxy",
  "-x",
]);

// Percent-encoding of a parameter: everything but the unreserved characters.
function encodeParameter(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

function urlencodeData(data: string): string {
  const equals = data.indexOf("=");
  const at = data.indexOf("@");
  if (data.startsWith("@") || (at >= 0 && (equals < 0 || at < equals))) return data;
  if (equals < 0) return encodeParameter(data);
  const name = data.slice(0, equals);
  const value = encodeParameter(data.slice(equals + 1));
  return name === "" ? value : `${name}=${value}`;
}

const ERROR_KEYS: Record<CurlError, string> = {
  empty: "devtools.errors.curl.empty",
  notCurl: "devtools.errors.curl.notCurl",
  noUrl: "devtools.errors.curl.noUrl",
};

const failed = (error: CurlError): CurlParse => ({ ok: false, error, key: ERROR_KEYS[error] });

export function parseCurl(command: string): CurlParse {
  const tokens = tokenizeCurl(command);
  if (tokens.length === 0) return failed("empty");
  const first = tokens[0]!;
  if (first !== "curl" && !first.endsWith("/curl")) return failed("notCurl");
  let method: string | null = null;
  let url: string | null = null;
  let head = false;
  let form = false;
  const headers: [string, string][] = [];
  const bodyParts: string[] = [];
  const ignored: string[] = [];
  const warnings: CurlWarning[] = [];
  let basicAuth: string | null = null;
  let insecure = false;
  const warn = (code: CurlWarning) => {
    if (!warnings.includes(code)) warnings.push(code);
  };
  for (let i = 1; i < tokens.length; i++) {
    const token = tokens[i]!;
    const value = () => {
      i++;
      return tokens[i] ?? "";
    };
    switch (token) {
      case "-X":
      case "--request":
        method = value().toUpperCase();
        break;
      case "-H":
      case "--header": {
        const header = value();
        const colon = header.indexOf(":");
        if (colon >= 1) headers.push([header.slice(0, colon).trim(), header.slice(colon + 1).trim()]);
        break;
      }
      case "-d":
      case "--data":
      case "--data-raw":
      case "--data-binary": {
        const data = value();
        if (token !== "--data-raw" && data.startsWith("@")) warn("fileBody");
        bodyParts.push(data);
        break;
      }
      case "--data-urlencode":
        bodyParts.push(urlencodeData(value()));
        form = true;
        break;
      case "-F":
      case "--form":
        bodyParts.push(value());
        form = true;
        warn("multipart");
        break;
      case "-u":
      case "--user":
        basicAuth = value();
        break;
      case "-b":
      case "--cookie": {
        const cookie = value();
        if (cookie.includes("=")) headers.push(["Cookie", cookie]);
        else warn("cookieFile");
        break;
      }
      case "-k":
      case "--insecure":
        insecure = true;
        break;
      case "-I":
      case "--head":
        head = true;
        break;
      case "--url":
        url = value();
        break;
      default:
        if (IGNORED_WITH_VALUE.has(token)) {
          ignored.push(token);
          i++;
        } else if (token.startsWith("-") && token !== "-") {
          ignored.push(token);
        } else if (url === null) {
          url = token;
        }
    }
  }
  if (url === null || url === "") return failed("noUrl");
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(url)) url = `https://${url}`;
  const body = bodyParts.length > 0 ? bodyParts.join("&") : null;
  method ??= head ? "HEAD" : body === null ? "GET" : "POST";
  if (body !== null && !headers.some(([name]) => name.toLowerCase() === "content-type")) {
    headers.push(["Content-Type", !form && isJsonBody(body) ? "application/json" : "application/x-www-form-urlencoded"]);
  }
  return { ok: true, request: { method, url, headers, body, basicAuth, insecure, ignored, warnings } };
}

function isJsonBody(body: string): boolean {
  const trimmed = body.trim();
  if (!trimmed.startsWith("{") && !trimmed.startsWith("[")) return false;
  try {
    JSON.parse(trimmed);
    return true;
  } catch {
    return false;
  }
}

export function fetchDropsBody(request: CurlRequest): boolean {
  return request.body !== null && (request.method === "GET" || request.method === "HEAD");
}

function basicValue(auth: string): string {
  const bytes = new TextEncoder().encode(auth);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return `Basic ${btoa(binary)}`;
}

const lit = (text: string) => JSON.stringify(text);
const phpLit = (text: string) => lit(text).replace(/\$/g, "\\$");

const PYTHON_METHODS = new Set(["get", "post", "put", "patch", "delete", "head", "options"]);
const RUST_METHODS = new Set(["get", "post", "put", "patch", "delete", "head"]);

export function emitCode(request: CurlRequest, target: CurlTarget): string {
  const headers = request.basicAuth === null ? request.headers : [...request.headers, ["Authorization", basicValue(request.basicAuth)] as [string, string]];
  const body = request.body;
  const lines: string[] = [];
  if (target === "fetch") {
    lines.push(`const res = await fetch(${lit(request.url)}, {`, `  method: ${lit(request.method)},`);
    if (headers.length > 0) {
      lines.push("  headers: {");
      for (const [name, value] of headers) lines.push(`    ${lit(name)}: ${lit(value)},`);
      lines.push("  },");
    }
    if (body !== null && !fetchDropsBody(request)) lines.push(`  body: ${lit(body)},`);
    lines.push("});", "const data = await res.json();");
  } else if (target === "python") {
    lines.push("import requests", "");
    if (headers.length > 0) {
      lines.push("headers = {");
      for (const [name, value] of headers) lines.push(`    ${lit(name)}: ${lit(value)},`);
      lines.push("}");
    }
    if (body !== null) lines.push(`data = ${lit(body)}`);
    lines.push("");
    const lower = request.method.toLowerCase();
    const args = PYTHON_METHODS.has(lower) ? [lit(request.url)] : [lit(request.method), lit(request.url)];
    if (headers.length > 0) args.push("headers=headers");
    if (body !== null) args.push("data=data");
    if (request.insecure) args.push("verify=False");
    lines.push(`res = requests.${PYTHON_METHODS.has(lower) ? lower : "request"}(${args.join(", ")})`, "print(res.json())");
  } else if (target === "go") {
    const imports = ['"fmt"', '"io"', '"net/http"'];
    if (body !== null) imports.push('"strings"');
    lines.push("package main", "", "import (", ...imports.sort().map((name) => `\t${name}`), ")", "", "func main() {");
    lines.push(`\treq, err := http.NewRequest(${lit(request.method)}, ${lit(request.url)}, ${body === null ? "nil" : `strings.NewReader(${lit(body)})`})`);
    lines.push("\tif err != nil {", "\t\tpanic(err)", "\t}");
    for (const [name, value] of headers) lines.push(`\treq.Header.Set(${lit(name)}, ${lit(value)})`);
    lines.push("", "\tres, err := http.DefaultClient.Do(req)", "\tif err != nil {", "\t\tpanic(err)", "\t}", "\tdefer res.Body.Close()", "");
    lines.push("\tbody, _ := io.ReadAll(res.Body)", "\tfmt.Println(string(body))", "}");
  } else if (target === "rust") {
    lines.push(
      "#[tokio::main]",
      "async fn main() -> Result<(), Box<dyn std::error::Error>> {",
      "    let client = reqwest::Client::new();",
      "    let res = client",
    );
    const lower = request.method.toLowerCase();
    lines.push(
      RUST_METHODS.has(lower)
        ? `        .${lower}(${lit(request.url)})`
        : `        .request(reqwest::Method::from_bytes(b${lit(request.method)})?, ${lit(request.url)})`,
    );
    for (const [name, value] of headers) lines.push(`        .header(${lit(name)}, ${lit(value)})`);
    if (body !== null) lines.push(`        .body(${lit(body)})`);
    lines.push("        .send()", "        .await?;", "", '    println!("{}", res.text().await?);', "    Ok(())", "}");
  } else {
    lines.push("<" + "?php", "", "$ch = curl_init();", `curl_setopt($ch, CURLOPT_URL, ${phpLit(request.url)});`);
    lines.push("curl_setopt($ch, CURLOPT_RETURNTRANSFER, true);", `curl_setopt($ch, CURLOPT_CUSTOMREQUEST, ${phpLit(request.method)});`);
    if (headers.length > 0) {
      lines.push("curl_setopt($ch, CURLOPT_HTTPHEADER, [");
      for (const [name, value] of headers) lines.push(`    ${phpLit(`${name}: ${value}`)},`);
      lines.push("]);");
    }
    if (body !== null) lines.push(`curl_setopt($ch, CURLOPT_POSTFIELDS, ${phpLit(body)});`);
    if (request.insecure) lines.push("curl_setopt($ch, CURLOPT_SSL_VERIFYPEER, false);");
    lines.push("", "$response = curl_exec($ch);", "curl_close($ch);", "echo $response;");
  }
  return lines.join("\n");
}
