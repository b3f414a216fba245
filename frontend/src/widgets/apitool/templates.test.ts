import { describe, expect, it } from "vitest";
import {
  buildSendArgs,
  convertSecrets,
  exportCurl,
  fillTemplate,
  headerHoldsSecret,
  importCurl,
  paramHoldsSecret,
  requestVariables,
  secretPlaces,
  splitShellWords,
  templateBody,
  templateQuery,
  variableNameFor,
  type RequestFields,
} from "./templates";

const fields = (over: Partial<RequestFields> = {}): RequestFields => ({ method: "GET", url: "https://api.test/x", headers: [], body: "", ...over });

describe("template variables", () => {
  it("lists each name once in the order of the address, body and header rows", () => {
    const request = fields({
      url: "https://{{ host }}/u/{{id}}",
      body: '{"a":"{{id}}","b":"{{body.v}}"}',
      headers: [
        { name: "X-{{hname}}", value: "{{host}}" },
        { name: "A", value: "{{tok-en}} {{x_1}}" },
      ],
    });
    expect(requestVariables(request)).toEqual(["host", "id", "body.v", "hname", "tok-en", "x_1"]);
  });

  it.each([
    ["{{A}}-{{ B }}", { A: "1", B: "2" }, "1-2"],
    ["{{A}} {{missing}}", { A: "x" }, "x {{missing}}"],
    ["{{A}}", { A: "" }, ""],
    ["{{ not a var }}", { not: "n" }, "{{ not a var }}"],
  ])("fills %s", (text, values, filled) => expect(fillTemplate(text, values)).toBe(filled));

  it.each<[string, Partial<RequestFields>, object]>([
    [
      "a GET with a body sends none, empty header names are skipped",
      {
        url: "  https://{{h}}/a ",
        body: "x",
        headers: [
          { name: " ", value: "v" },
          { name: "X-A", value: "{{h}}" },
        ],
      },
      { method: "GET", url: "https://h.test/a", headers: [["X-A", "h.test"]], body: null },
    ],
    ["a HEAD never sends a body", { method: "HEAD", body: "data" }, { body: null }],
    ["a body of blanks is never sent", { method: "POST", body: "  \n " }, { body: null }],
    ["a POST body goes untrimmed and filled", { method: "POST", body: " {{h}} " }, { body: " h.test " }],
  ])("%s", (_, over, expected) => expect(buildSendArgs(fields(over), { h: "h.test" })).toMatchObject(expected));
});

describe("secret detection", () => {
  it.each([
    ["Authorization", "Bearer abc", true],
    ["authorization", "Bearer {{TOKEN}}", false],
    ["Authorization", "{{TOKEN}}", false],
    ["Authorization", "Basic", false],
    [" X-API-KEY ", "k", true],
    ["Cookie", "a=b", true],
    ["X-Trace", "0123456789abcdef0123456789abcdef01234567", true],
    ["X-Trace", "0123456789abcdef0123456", false],
    ["X-Trace", "abcdefghijklmnopqrstuvwxyzabcdef", false],
    ["X-Jwt", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxIn0.sig", true],
    ["X-Jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", false],
    ["Accept", "application/json", false],
  ])("header %s: %s → %s", (name, value, secret) => expect(headerHoldsSecret(name, value)).toBe(secret));

  it.each([
    ["api_key", "abc", true],
    ["API-KEY", "abc", true],
    ["clientsecret", "abc", true],
    ["refresh_token", "abc", true],
    ["access%5Ftoken", "abc", true],
    ["%E0%A4%A", "abc", false],
    ["passwd", "x", true],
    ["page", "2", false],
    ["token", "{{TOKEN}}", false],
    ["token", "", false],
  ])("parameter %s=%s → %s", (name, value, secret) => expect(paramHoldsSecret(name, value)).toBe(secret));

  it.each([
    ["api_key", "API_KEY"],
    ["x-api.key", "X_API_KEY"],
    ["__a b__", "A_B"],
    ["--", "VALUE"],
  ])("variable name of %s is %s", (name, expected) => expect(variableNameFor(name)).toBe(expected));

  it("templates query secrets and keeps other parameters and the fragment", () => {
    expect(templateQuery("https://a.test/p?api_key=abc&page=2#top")).toEqual({
      text: "https://a.test/p?api_key={{API_KEY}}&page=2#top",
      replaced: ["api_key"],
    });
    expect(templateQuery("https://a.test/p#x?token=1")).toEqual({ text: "https://a.test/p#x?token=1", replaced: [] });
  });

  it.each([
    ['{"user": "u", "password" : "hunter2"}', '{"user": "u", "password" : "{{PASSWORD}}"}', ["password"]],
    ['{"password":"{{PASSWORD}}"}', '{"password":"{{PASSWORD}}"}', []],
    ['{"token":"a\\"b"}', '{"token":"{{TOKEN}}"}', ["token"]],
    ["user=u&secret=s", "user=u&secret={{SECRET}}", ["secret"]],
    ["plain text token=1", "plain text token=1", []],
  ])("templates the body %s", (body, text, replaced) => expect(templateBody(body)).toEqual({ text, replaced }));

  it("warns about headers, query and body, and converts them all", () => {
    const request = fields({
      method: "POST",
      url: "https://a.test/?key=k1",
      headers: [
        { name: "Authorization", value: "Bearer abc" },
        { name: "", value: "0123456789abcdef0123456789abcdef01234567" },
        { name: "Accept", value: "*/*" },
      ],
      body: '{"password":"p"}',
    });
    expect(secretPlaces(request)).toEqual(["Authorization", "(sin nombre)", "key", "password"]);
    const converted = convertSecrets(request);
    expect(converted.headers.map((row) => row.value)).toEqual(["{{AUTHORIZATION}}", "{{TOKEN}}", "*/*"]);
    expect(converted.url).toBe("https://a.test/?key={{KEY}}");
    expect(converted.body).toBe('{"password":"{{PASSWORD}}"}');
    expect(secretPlaces(converted)).toEqual([]);
  });
});

describe("splitShellWords", () => {
  it.each<[string, string[] | null]>([
    ["curl 'a b' \"c d\" e\\ f", ["curl", "a b", "c d", "e f"]],
    ["curl '' \"\"", ["curl", "", ""]],
    ["curl 'it'\\''s'", ["curl", "it's"]],
    ['curl "say \\"hi\\" \\$x"', ["curl", 'say "hi" $x']],
    ["curl a \\\n  -H 'x: y'", ["curl", "a", "-H", "x: y"]],
    ['curl a ^\r\n  -H "x: y"', ["curl", "a", "-H", "x: y"]],
    ["curl a `\n  -H 'x: y'", ["curl", "a", "-H", "x: y"]],
    ["curl a\nb", ["curl", "a", "b"]],
    ["curl 'open", null],
    ['curl "open', null],
  ])("%j", (text, words) => expect(splitShellWords(text)).toEqual(words));
});

describe("importCurl", () => {
  type Case = [string, string, Partial<{ method: string; url: string; headers: [string, string][]; body: string; warnings: string[]; title: string }>];
  const cases: Case[] = [
    ["-X lowers nothing", "curl -X put https://a.test/x", { method: "PUT", url: "https://a.test/x" }],
    ["--request", "curl --request DELETE https://a.test/x", { method: "DELETE" }],
    [
      "-H and --header trim name and value",
      "curl -H ' A :  b ' --header 'C:d:e' https://a.test",
      {
        headers: [
          ["A", "b"],
          ["C", "d:e"],
        ],
      },
    ],
    ["a header without a colon warns", "curl -H nocolon https://a.test", { headers: [], warnings: ["nocolon"] }],
    ["-d form data", "curl -d 'a=1&b=2' https://a.test", { method: "POST", body: "a=1&b=2", headers: [["Content-Type", "application/x-www-form-urlencoded"]] }],
    ["-d JSON has no content type", "curl -d '{\"x\":1}' https://a.test", { method: "POST", body: '{"x":1}', headers: [] }],
    ["data parts join with &", "curl --data a=1 --data-raw b=2 --data-ascii c=3 --data-binary d=4 https://a.test", { body: "a=1&b=2&c=3&d=4" }],
    [
      "--data-urlencode encodes",
      "curl --data-urlencode 'q=a b!' --data-urlencode '=x*y' --data-urlencode raw https://a.test",
      { body: "q=a%20b%21&x%2Ay&raw" },
    ],
    [
      "--data-urlencode of a file warns",
      "curl --data-urlencode @file.txt --data-urlencode n@f https://a.test",
      { warnings: ["--data-urlencode @file.txt", "--data-urlencode n@f"], body: "" },
    ],
    ["--json", "curl --json '{\"x\":1}' https://a.test", { method: "POST", headers: [["Content-Type", "application/json"]], body: '{"x":1}' }],
    ["--json keeps a given content type", "curl -H 'content-type: text/x' --json '{}' https://a.test", { headers: [["content-type", "text/x"]] }],
    [
      "-u drops the credential",
      "curl -u user:pass api.test/v1",
      { url: "api.test/v1", headers: [["Authorization", "Basic {{BASIC_AUTH}}"]], warnings: ["-u"], title: "GET api.test/v1" },
    ],
    ["--user", "curl --user u:p https://a.test", { warnings: ["-u"] }],
    ["-b and --cookie", "curl -b 'a=1' https://a.test", { headers: [["Cookie", "{{COOKIE}}"]] }],
    [
      "-A, --user-agent, -e, --referer",
      "curl -A ua --user-agent ub -e r1 --referer r2 https://a.test",
      {
        headers: [
          ["User-Agent", "ua"],
          ["User-Agent", "ub"],
          ["Referer", "r1"],
          ["Referer", "r2"],
        ],
      },
    ],
    ["--url", "curl --url https://a.test/u extra", { url: "https://a.test/u", warnings: ["extra"] }],
    [
      "-F, --form, -T, --upload-file warn and skip",
      "curl -F a=@x --form b=1 -T f --upload-file g https://a.test",
      { warnings: ["-F", "--form", "-T", "--upload-file"], body: "", method: "GET" },
    ],
    [
      "flags ignored with their word",
      "curl -o o --output o --max-time 1 -m 1 --connect-timeout 1 --retry 1 -w w --write-out w --cert c --key k --cacert c --proxy p -x p https://a.test",
      { warnings: [], url: "https://a.test" },
    ],
    [
      "flags ignored",
      "curl --compressed -L --location -k --insecure -s --silent -S --show-error -i --include -v --verbose -g --globoff --http1.1 --http2 -f --fail -N --no-buffer https://a.test",
      { warnings: [] },
    ],
    ["unknown flags warn, a lone - does not", "curl --weird - https://a.test", { warnings: ["--weird", "https://a.test"], url: "-" }],
    ["a second address warns", "curl https://a.test https://b.test", { url: "https://a.test", warnings: ["https://b.test"] }],
    ["words before curl are ignored, curl.exe and paths count", "PS> C:/bin/CURL.EXE https://a.test", { url: "https://a.test" }],
    ["a flag at the end takes empty text", "curl https://a.test -H", { warnings: [""] }],
    ["the title shows the written port", "curl https://a.test:8443/x", { title: "GET a.test:8443" }],
    ["query secrets become variables", "curl 'https://a.test/?api_key=abc&page=2'", { url: "https://a.test/?api_key={{API_KEY}}&page=2" }],
    ["body secrets become variables", 'curl -d \'{"password":"p"}\' https://a.test', { body: '{"password":"{{PASSWORD}}"}' }],
  ];
  it.each(cases)("%s", (_, command, expected) => {
    const result = importCurl(command);
    if (!result.ok) throw new Error(`failed with ${result.error}`);
    const shown = {
      method: result.fields.method,
      url: result.fields.url,
      headers: result.fields.headers.map((row) => [row.name, row.value]),
      body: result.fields.body,
      warnings: result.warnings,
      title: result.title,
    };
    expect(shown).toMatchObject(expected);
  });

  it.each([
    ["  ", "curlEmpty"],
    ["curl 'https://a.test", "curlQuotes"],
    ["wget https://a.test", "curlNoCommand"],
    ["curl -H 'a: b'", "curlNoUrl"],
    ["curl -X PURGE https://a.test", "curlMethod:PURGE"],
  ])("%j fails with %s", (command, error) => expect(importCurl(command)).toEqual({ ok: false, error }));

  // What browsers' "Copy as cURL" gives.
  const CHROME = `curl 'https://api.example.com/v1/items?page=2' \\
  -H 'accept: application/json, text/plain, */*' \\
  -H 'accept-language: es-419,es;q=0.9' \\
  -H 'authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl' \\
  -H 'content-type: application/json' \\
  -H 'origin: https://app.example.com' \\
  -H 'sec-ch-ua: "Chromium";v="124", "Google Chrome";v="124"' \\
  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36' \\
  --data-raw '{"name":"x","tags":["a"]}'`;
  const FIREFOX =
    "curl 'https://api.example.com/v1/items' --compressed -X PATCH -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0' -H 'Accept: */*' -H 'Authorization: Bearer abc123' -H 'Connection: keep-alive' -H 'Cookie: sid=s3cr3t' --data-raw 'a=1'";
  const CMD = 'curl "https://api.example.com/v1/items" ^\r\n  -H "Authorization: Token abcdef" ^\r\n  --compressed';
  const POWERSHELL = "curl.exe `\n  -X POST `\n  'https://api.example.com/v1/items' `\n  --json '{\"a\":1}'";

  it("imports Chrome's copy as cURL with the bearer as a variable", () => {
    const result = importCurl(CHROME);
    expect(result).toMatchObject({ ok: true, warnings: [], replacements: [{ header: "authorization", varName: "TOKEN" }], title: "POST api.example.com" });
    if (!result.ok) return;
    expect(result.fields.method).toBe("POST");
    expect(result.fields.headers.find((row) => row.name === "authorization")?.value).toBe("Bearer {{TOKEN}}");
    expect(result.fields.headers.find((row) => row.name === "sec-ch-ua")?.value).toBe('"Chromium";v="124", "Google Chrome";v="124"');
    expect(result.fields.body).toBe('{"name":"x","tags":["a"]}');
  });

  it("imports Firefox's copy as cURL without warning about --compressed", () => {
    const result = importCurl(FIREFOX);
    expect(result).toMatchObject({ ok: true, warnings: [], fields: { method: "PATCH", body: "a=1" } });
    if (!result.ok) return;
    expect(result.replacements).toEqual([
      { header: "Authorization", varName: "TOKEN" },
      { header: "Cookie", varName: "COOKIE" },
    ]);
    expect(JSON.stringify(result)).not.toMatch(/abc123|s3cr3t/);
  });

  it("imports Windows and PowerShell continuation lines like one line", () => {
    expect(importCurl(CMD)).toEqual(importCurl(CMD.replace(/ \^\r\n/g, " ")));
    expect(importCurl(CMD)).toMatchObject({ ok: true, fields: { headers: [{ name: "Authorization", value: "Token {{TOKEN}}" }] } });
    expect(importCurl(POWERSHELL)).toMatchObject({ ok: true, fields: { method: "POST", url: "https://api.example.com/v1/items", body: '{"a":1}' } });
  });
});

describe("exportCurl", () => {
  it("writes the method, quoted headers and body on continued lines", () => {
    const request = fields({
      method: "post",
      url: " https://a.test/x ",
      headers: [
        { name: " X-Q ", value: "it's" },
        { name: "", value: "skip" },
      ],
      body: " {} ",
    });
    expect(exportCurl(request)).toBe("curl -X POST 'https://a.test/x' \\\n  -H 'X-Q: it'\\''s' \\\n  --data-raw '{}'");
  });

  it("writes no body for a GET", () => expect(exportCurl(fields({ body: "x" }))).toBe("curl 'https://api.test/x'"));

  it("never exports a literal secret", () => {
    const request = fields({
      method: "POST",
      url: "https://a.test/?api_key=k-123&page=2",
      headers: [
        { name: "Authorization", value: "Bearer live-abc" },
        { name: "X-Sig", value: "0123456789abcdef0123456789abcdef01234567" },
      ],
      body: '{"password":"hunter2"}',
    });
    const curl = exportCurl(request);
    for (const secret of ["k-123", "live-abc", "0123456789abcdef", "hunter2"]) expect(curl).not.toContain(secret);
    expect(curl).toContain("'Authorization: Bearer {{TOKEN}}'");
    expect(curl).toContain("api_key={{API_KEY}}&page=2");
  });

  it.each<[string, RequestFields]>([
    ["a plain GET", fields({ url: "https://a.test/p?q=1" })],
    ["variables and quotes", fields({ method: "PUT", url: "https://{{host}}/x", headers: [{ name: "X-A", value: "a 'q' \"d\" \\b" }], body: '{"a":"{{v}}"}' })],
    ["every method with a body", fields({ method: "DELETE", headers: [{ name: "Accept", value: "*/*" }], body: "a=1" })],
    ["templated secrets", fields({ method: "OPTIONS", headers: [{ name: "Authorization", value: "Bearer {{TOKEN}}" }] })],
  ])("round-trips %s through importCurl", (_, request) => {
    const result = importCurl(exportCurl(request));
    expect(result).toMatchObject({ ok: true, warnings: [] });
    if (!result.ok) return;
    const { method, url, headers, body } = result.fields;
    const withoutFormHeader = headers.filter((row) => !(row.name === "Content-Type" && request.headers.every((own) => own.name !== "Content-Type")));
    expect({ method, url, headers: withoutFormHeader, body }).toEqual({ ...request, body: request.body.trim() });
  });
});
