import { describe, expect, it } from "vitest";
import {
  AGENT_CLIENTS,
  clientFileHere,
  commandLine,
  configText,
  maskToken,
  mergeClientConfig,
  mergeJsonConfig,
  mergeTomlConfig,
  newAgentToken,
  offeredClients,
  serverIdentity,
} from "./model";

const TOKEN = "0123456789abcdef0123456789abcdef";
const RELEASE = serverIdentity(false);
const SECTION = `[mcp_servers.trovane]\nurl = "http://127.0.0.1:41434/mcp"\nhttp_headers = { Authorization = "Bearer ${TOKEN}" }\n`;

describe("server and connection texts", () => {
  it.each([
    [false, { port: 41434, name: "trovane", url: "http://127.0.0.1:41434/mcp" }],
    [true, { port: 41433, name: "trovane-dev", url: "http://127.0.0.1:41433/mcp" }],
  ])("dev build %s", (dev, identity) => {
    expect(serverIdentity(dev)).toEqual(identity);
  });

  it("builds the command line and the configuration text", () => {
    expect(commandLine(RELEASE, TOKEN)).toBe(`claude mcp add --transport http trovane http://127.0.0.1:41434/mcp --header "Authorization: Bearer ${TOKEN}"`);
    expect(configText(RELEASE, TOKEN)).toBe(
      `{\n  "mcpServers": {\n    "trovane": {\n      "type": "http",\n      "url": "http://127.0.0.1:41434/mcp",\n      "headers": {\n        "Authorization": "Bearer ${TOKEN}"\n      }\n    }\n  }\n}`,
    );
  });

  it("makes and masks tokens", () => {
    expect(newAgentToken(() => "1B4E28BA-2FA1-11D2-883F-0016D3CCA427")).toBe("1b4e28ba2fa111d2883f0016d3cca427");
    expect(newAgentToken()).toMatch(/^[0-9a-f]{32}$/);
    expect(maskToken(TOKEN)).not.toContain(TOKEN.slice(0, 28));
    expect(maskToken(TOKEN).endsWith("cdef")).toBe(true);
  });

  it.each([
    ["~/.cursor/mcp.json", "/home/ana/.cursor/mcp.json"],
    ["%APPDATA%/Code/User/mcp.json", "/home/ana/.config/Code/User/mcp.json"],
    ["%appdata%/Claude/claude_desktop_config.json", "/home/ana/.config/Claude/claude_desktop_config.json"],
  ])("shows %s as %s", (file, here) => {
    expect(clientFileHere(file, "/home/ana/")).toBe(here);
  });

  it("offers the clients found, or all of them with a hint", () => {
    expect(offeredClients(new Set(["codex", "cursor"]))).toEqual({
      clients: AGENT_CLIENTS.filter((c) => c.id === "cursor" || c.id === "codex"),
      noneFound: false,
    });
    expect(offeredClients(new Set())).toEqual({ clients: AGENT_CLIENTS, noneFound: true });
  });
});

describe("merging into a JSON client file", () => {
  it("keeps the file's other keys and servers in their places", () => {
    const merged = mergeJsonConfig(JSON.stringify({ mcpServers: { other: {} }, x: 1 }), "mcpServers", RELEASE, TOKEN);
    expect(merged).toEqual({
      ok: true,
      text: `${JSON.stringify({ mcpServers: { other: {}, trovane: { url: RELEASE.url, headers: { Authorization: `Bearer ${TOKEN}` } } }, x: 1 }, null, 2)}\n`,
    });
  });

  it("puts type first for VS Code and replaces an old entry where it stood", () => {
    const merged = mergeJsonConfig(JSON.stringify({ servers: { trovane: { url: "old" }, later: {} } }), "servers", RELEASE, TOKEN);
    expect(merged.ok && JSON.parse(merged.text)).toEqual({
      servers: { trovane: { type: "http", url: RELEASE.url, headers: { Authorization: `Bearer ${TOKEN}` } }, later: {} },
    });
    expect(merged.ok && Object.keys(JSON.parse(merged.text).servers)).toEqual(["trovane", "later"]);
    expect(merged.ok && Object.keys(JSON.parse(merged.text).servers.trovane)).toEqual(["type", "url", "headers"]);
  });

  it("starts a blank file from an empty object", () => {
    const merged = mergeJsonConfig("  \n", "mcpServers", RELEASE, TOKEN);
    expect(merged.ok && JSON.parse(merged.text)).toEqual({ mcpServers: { trovane: { url: RELEASE.url, headers: { Authorization: `Bearer ${TOKEN}` } } } });
  });

  it.each([
    ['{"servers": []}', "servers", { kind: "servers-not-object", key: "servers" }],
    ['{"servers": null}', "servers", { kind: "servers-not-object", key: "servers" }],
    ['{"mcpServers": "x"}', "mcpServers", { kind: "servers-not-object", key: "mcpServers" }],
    ["[1, 2]", "mcpServers", { kind: "not-object" }],
    ["42", "mcpServers", { kind: "not-object" }],
  ] as const)("refuses %s", (text, key, error) => {
    expect(mergeJsonConfig(text, key, RELEASE, TOKEN)).toEqual({ ok: false, error });
  });

  it("refuses text that does not parse, with the parser's message", () => {
    const merged = mergeJsonConfig("{ nope", "mcpServers", RELEASE, TOKEN);
    expect(merged.ok).toBe(false);
    expect(!merged.ok && merged.error.kind === "invalid-json" && merged.error.detail.length > 0).toBe(true);
  });

  it("refuses a copy-only client", () => {
    expect(
      mergeClientConfig(
        AGENT_CLIENTS.find((c) => c.id === "claude-code")!,
        "",
        RELEASE,
        TOKEN,
      ),
    ).toEqual({
      ok: false,
      error: { kind: "copy-only", client: "Claude Code" },
    });
  });
});

describe("merging into the Codex config.toml", () => {
  it.each([
    ["a blank file", "", SECTION],
    ["a file without the table", 'model = "o3"', `model = "o3"\n\n${SECTION}`],
    ["a file ending with a line break", 'model = "o3"\n', `model = "o3"\n\n${SECTION}`],
    ["a file ending with an empty line", 'model = "o3"\n\n', `model = "o3"\n\n${SECTION}`],
    [
      "the table followed by a comment and another table",
      '[mcp_servers.trovane]\nurl = "old"\nhttp_headers = { Authorization = "Bearer old" }\n# keep me\n[other]\nx = 1\n',
      `${SECTION}# keep me\n[other]\nx = 1\n`,
    ],
    ["the table at the end without a line break", 'a = 1\n[mcp_servers.trovane]\nurl = "old"', `a = 1\n${SECTION}`],
    [
      "the name in double quotes with blanks inside the brackets",
      'a = 1\n  [ mcp_servers . "trovane" ]  \nurl = "old"\n\n[other]\n',
      `a = 1\n${SECTION}\n[other]\n`,
    ],
    ["a header with a comment after it, so no second table of that name is added", '[mcp_servers.trovane] # mine\nurl = "old"\n', SECTION],
    ["the name in single quotes", "[mcp_servers.'trovane']\nurl = 'old'\n", SECTION],
    ["another server's table", '[mcp_servers.trovanex]\nurl = "x"\n', `[mcp_servers.trovanex]\nurl = "x"\n\n${SECTION}`],
  ])("merges %s", (_case, text, result) => {
    expect(mergeTomlConfig(text, RELEASE, TOKEN)).toEqual({ ok: true, text: result });
  });

  it.each(['note = """\nline\n"""\n', "note = '''\nline\n'''\n"])("refuses multi-line strings: %j", (text) => {
    expect(mergeTomlConfig(text, RELEASE, TOKEN)).toEqual({ ok: false, error: { kind: "toml-multiline" } });
  });

  it("finds the development server's own table", () => {
    const dev = serverIdentity(true);
    const merged = mergeTomlConfig('[mcp_servers."trovane-dev"]\nurl = "old"\n', dev, TOKEN);
    expect(merged).toEqual({ ok: true, text: `[mcp_servers.trovane-dev]\nurl = "${dev.url}"\nhttp_headers = { Authorization = "Bearer ${TOKEN}" }\n` });
  });
});
