/// <reference types="node" />
import { describe, expect, it } from "vitest";
import { emitCode, fetchDropsBody, parseCurl, tokenizeCurl, type CurlRequest } from "./curl";

const parsed = (command: string): CurlRequest => {
  const result = parseCurl(command);
  if (!result.ok) throw new Error(result.error);
  return result.request;
};

describe("parseCurl", () => {
  it.each([
    ["curl example.com", { method: "GET", url: "https://example.com", body: null, headers: [] }],
    ["curl -d 'a=1' https://x", { method: "POST", body: "a=1", headers: [["Content-Type", "application/x-www-form-urlencoded"]] }],
    [`curl -d '{"a":1}' https://x`, { method: "POST", headers: [["Content-Type", "application/json"]] }],
    [`curl -d '{broken' https://x`, { headers: [["Content-Type", "application/x-www-form-urlencoded"]] }],
    ["curl -X put -H 'content-type: text/plain' -d x https://x", { method: "PUT", headers: [["content-type", "text/plain"]] }],
    ["curl -I https://x", { method: "HEAD" }],
    ["curl -X GET -I https://x", { method: "GET" }],
    ["curl --max-time 5 https://x", { url: "https://x", ignored: ["--max-time"] }],
    ["curl -sSL --compressed -v https://x other", { url: "https://x", ignored: ["-sSL", "--compressed", "-v"] }],
    ["curl -H 'nocolon' -H ': empty' https://x", { headers: [] }],
    ["curl -b 'a=1; b=2' -b cookies.txt https://x", { headers: [["Cookie", "a=1; b=2"]], warnings: ["cookieFile"] }],
    ["curl -d @body.json --data-raw @literal https://x", { body: "@body.json&@literal", warnings: ["fileBody"] }],
    [
      "curl -F file=@a.png -F name=x https://x",
      { body: "file=@a.png&name=x", warnings: ["multipart"], headers: [["Content-Type", "application/x-www-form-urlencoded"]] },
    ],
    [
      "curl --data-urlencode 'q=a b&c' --data-urlencode '=x y' --data-urlencode 'plain text' --data-urlencode 'f@file' https://x",
      { body: "q=a%20b%26c&x%20y&plain%20text&f@file" },
    ],
    ["curl -u 'me:s3cret' -k --url ftp://host/x", { basicAuth: "me:s3cret", insecure: true, url: "ftp://host/x" }],
    ["/usr/bin/curl HTTP://X.test", { url: "HTTP://X.test" }],
  ])("%s", (command, expected) => {
    expect(parsed(command)).toMatchObject(expected);
  });

  it.each([
    ["", "empty", "devtools.errors.curl.empty"],
    ["   \n ", "empty", "devtools.errors.curl.empty"],
    ["wget https://x", "notCurl", "devtools.errors.curl.notCurl"],
    ["curl -H 'a: b'", "noUrl", "devtools.errors.curl.noUrl"],
  ])("%j fails with %s", (command, error, key) => {
    expect(parseCurl(command)).toEqual({ ok: false, error, key });
  });

  it("reads bash, cmd and PowerShell line continuations the same", () => {
    const bash = "curl 'https://api.test/v1' \\\n  -H 'accept: application/json' \\\r\n  --data-raw '{\"a\":1}'";
    const cmd = 'curl "https://api.test/v1" ^\n  -H "accept: application/json" ^\n  --data-raw "{\\"a\\":1}"';
    const powershell = "curl 'https://api.test/v1' `\n  -H 'accept: application/json' `\n  --data-raw '{\"a\":1}'";
    const expected = parsed(bash);
    expect(expected).toMatchObject({ url: "https://api.test/v1", body: '{"a":1}', method: "POST" });
    expect(parsed(cmd)).toEqual(expected);
    expect(parsed(powershell)).toEqual(expected);
  });

  it("keeps an empty quoted token and escaped characters", () => {
    expect(tokenizeCurl(`curl '' "a\\"b" c\\ d`)).toEqual(["curl", "", 'a"b', "c d"]);
  });
});

describe("emitCode", () => {
  const post = parsed(`curl -u 'user:pä$$' -H 'X-Id: 7' -d '{"a":"$1"}' -k https://api.test/items`);
  const auth = `Basic ${Buffer.from("user:pä$$", "utf8").toString("base64")}`;

  it.each([
    [
      "fetch",
      [
        'const res = await fetch("https://api.test/items", {',
        '  method: "POST",',
        "  headers: {",
        '    "X-Id": "7",',
        '    "Content-Type": "application/json",',
        `    "Authorization": "${auth}",`,
        "  },",
        '  body: "{\\"a\\":\\"$1\\"}",',
        "});",
        "const data = await res.json();",
      ],
    ],
    [
      "python",
      [
        "import requests",
        "",
        "headers = {",
        '    "X-Id": "7",',
        '    "Content-Type": "application/json",',
        `    "Authorization": "${auth}",`,
        "}",
        'data = "{\\"a\\":\\"$1\\"}"',
        "",
        'res = requests.post("https://api.test/items", headers=headers, data=data, verify=False)',
        "print(res.json())",
      ],
    ],
    [
      "go",
      [
        "package main",
        "",
        "import (",
        '\t"fmt"',
        '\t"io"',
        '\t"net/http"',
        '\t"strings"',
        ")",
        "",
        "func main() {",
        '\treq, err := http.NewRequest("POST", "https://api.test/items", strings.NewReader("{\\"a\\":\\"$1\\"}"))',
        "\tif err != nil {",
        "\t\tpanic(err)",
        "\t}",
        '\treq.Header.Set("X-Id", "7")',
        '\treq.Header.Set("Content-Type", "application/json")',
        `\treq.Header.Set("Authorization", "${auth}")`,
        "",
        "\tres, err := http.DefaultClient.Do(req)",
        "\tif err != nil {",
        "\t\tpanic(err)",
        "\t}",
        "\tdefer res.Body.Close()",
        "",
        "\tbody, _ := io.ReadAll(res.Body)",
        "\tfmt.Println(string(body))",
        "}",
      ],
    ],
    [
      "rust",
      [
        "#[tokio::main]",
        "async fn main() -> Result<(), Box<dyn std::error::Error>> {",
        "    let client = reqwest::Client::new();",
        "    let res = client",
        '        .post("https://api.test/items")',
        '        .header("X-Id", "7")',
        '        .header("Content-Type", "application/json")',
        `        .header("Authorization", "${auth}")`,
        '        .body("{\\"a\\":\\"$1\\"}")',
        "        .send()",
        "        .await?;",
        "",
        '    println!("{}", res.text().await?);',
        "    Ok(())",
        "}",
      ],
    ],
    [
      "php",
      [
        "<" + "?php",
        "",
        "$ch = curl_init();",
        'curl_setopt($ch, CURLOPT_URL, "https://api.test/items");',
        "curl_setopt($ch, CURLOPT_RETURNTRANSFER, true);",
        'curl_setopt($ch, CURLOPT_CUSTOMREQUEST, "POST");',
        "curl_setopt($ch, CURLOPT_HTTPHEADER, [",
        '    "X-Id: 7",',
        '    "Content-Type: application/json",',
        `    "Authorization: ${auth}",`,
        "]);",
        'curl_setopt($ch, CURLOPT_POSTFIELDS, "{\\"a\\":\\"\\$1\\"}");',
        "curl_setopt($ch, CURLOPT_SSL_VERIFYPEER, false);",
        "",
        "$response = curl_exec($ch);",
        "curl_close($ch);",
        "echo $response;",
      ],
    ],
  ] as const)("writes %s", (target, lines) => {
    expect(emitCode(post, target).split("\n")).toEqual(lines);
  });

  it("leaves the body out of fetch for GET and says so", () => {
    const request = parsed("curl -X GET -d x https://x");
    expect(fetchDropsBody(request)).toBe(true);
    expect(emitCode(request, "fetch")).not.toContain("body:");
    expect(emitCode(request, "python")).toContain("data=data");
  });

  it.each([
    ["python", 'res = requests.request("PROPFIND", "https://x")'],
    ["rust", '        .request(reqwest::Method::from_bytes(b"PROPFIND")?, "https://x")'],
    ["go", '\treq, err := http.NewRequest("PROPFIND", "https://x", nil)'],
  ] as const)("writes an unusual method in %s", (target, line) => {
    expect(emitCode(parsed("curl -X PROPFIND https://x"), target).split("\n")).toContain(line);
  });
});
