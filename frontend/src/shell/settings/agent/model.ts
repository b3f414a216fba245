// The agent section's rules as plain functions: the server's address, the
// texts a client is connected with, the known clients and how an entry is
// merged into a client's configuration file.

export interface ServerIdentity {
  port: number;
  name: string;
  url: string;
}

export function serverIdentity(devBuild: boolean): ServerIdentity {
  const port = devBuild ? 41433 : 41434;
  return { port, name: devBuild ? "trovane-dev" : "trovane", url: `http://127.0.0.1:${port}/mcp` };
}

// 32 lowercase hexadecimal characters.
export const newAgentToken = (uuid: () => string = () => crypto.randomUUID()): string => uuid().replace(/-/g, "").toLowerCase();

const MASK = "••••••••••••••••";

// What the section shows in place of the token: its last four characters.
export const maskToken = (token: string): string => `${MASK}${token.slice(-4)}`;

export const bearer = (token: string): string => `Bearer ${token}`;

export function commandLine(server: ServerIdentity, token: string): string {
  return `claude mcp add --transport http ${server.name} ${server.url} --header "Authorization: ${bearer(token)}"`;
}

export function configText(server: ServerIdentity, token: string): string {
  return JSON.stringify({ mcpServers: { [server.name]: { type: "http", url: server.url, headers: { Authorization: bearer(token) } } } }, null, 2);
}

export type ClientId = "cursor" | "vscode" | "codex" | "claude-code" | "claude-desktop";

export type ClientForm =
  { kind: "json"; serversKey: "mcpServers" | "servers" } | { kind: "toml" } | { kind: "copy"; copies: "command" | "config"; hintKey: string };

export interface AgentClient {
  id: ClientId;
  label: string;
  file: string;
  form: ClientForm;
}

export const AGENT_CLIENTS: readonly AgentClient[] = [
  { id: "cursor", label: "Cursor", file: "~/.cursor/mcp.json", form: { kind: "json", serversKey: "mcpServers" } },
  { id: "vscode", label: "VS Code (Copilot)", file: "%APPDATA%/Code/User/mcp.json", form: { kind: "json", serversKey: "servers" } },
  { id: "codex", label: "Codex CLI", file: "~/.codex/config.toml", form: { kind: "toml" } },
  { id: "claude-code", label: "Claude Code", file: "~/.claude.json", form: { kind: "copy", copies: "command", hintKey: "settings.mcp.whyClaudeCode" } },
  {
    id: "claude-desktop",
    label: "Claude Desktop",
    file: "%APPDATA%/Claude/claude_desktop_config.json",
    form: { kind: "copy", copies: "config", hintKey: "settings.mcp.whyClaudeDesktop" },
  },
];

// A client's file on this machine: "~" is the home folder and "%APPDATA%"
// (any case) the folder where desktop applications keep their settings,
// ~/.config on Linux.
export function clientFileHere(file: string, home: string): string {
  const base = home.replace(/\/+$/, "");
  if (file.startsWith("~")) return base + file.slice(1);
  if (/^%appdata%/i.test(file)) return `${base}/.config${file.slice("%APPDATA%".length)}`;
  return file;
}

// The folder a client's file lives in, as the back end is asked about it.
export const clientFolder = (file: string): string => file.slice(0, file.lastIndexOf("/"));

// The clients found on this machine, all of them when none is.
export function offeredClients(found: ReadonlySet<ClientId>): { clients: AgentClient[]; noneFound: boolean } {
  const here = AGENT_CLIENTS.filter((client) => found.has(client.id));
  return here.length > 0 ? { clients: here, noneFound: false } : { clients: [...AGENT_CLIENTS], noneFound: true };
}

// ---- merging into a client's file ---------------------------------------------

export type MergeError =
  | { kind: "copy-only"; client: string }
  | { kind: "invalid-json"; detail: string }
  | { kind: "not-object" }
  | { kind: "servers-not-object"; key: string }
  | { kind: "toml-multiline" };

export type MergeResult = { ok: true; text: string } | { ok: false; error: MergeError };

export const MERGE_ERROR_KEYS: Record<MergeError["kind"], string> = {
  "copy-only": "settings.mcp.parseError.copyOnly",
  "invalid-json": "settings.mcp.parseError.invalidJson",
  "not-object": "settings.mcp.parseError.notObject",
  "servers-not-object": "settings.mcp.parseError.serversNotObject",
  "toml-multiline": "settings.mcp.parseError.tomlMultiline",
};

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

// Every other key of the file and of its servers object keeps its place.
export function mergeJsonConfig(text: string, serversKey: "mcpServers" | "servers", server: ServerIdentity, token: string): MergeResult {
  let root: unknown = {};
  if (text.trim() !== "") {
    try {
      root = JSON.parse(text);
    } catch (error) {
      return { ok: false, error: { kind: "invalid-json", detail: error instanceof Error ? error.message : String(error) } };
    }
  }
  if (!isObject(root)) return { ok: false, error: { kind: "not-object" } };
  const servers = Object.prototype.hasOwnProperty.call(root, serversKey) ? root[serversKey] : {};
  if (!isObject(servers)) return { ok: false, error: { kind: "servers-not-object", key: serversKey } };
  const entry = { ...(serversKey === "servers" ? { type: "http" } : {}), url: server.url, headers: { Authorization: bearer(token) } };
  const merged = { ...root, [serversKey]: { ...servers, [server.name]: entry } };
  return { ok: true, text: `${JSON.stringify(merged, null, 2)}\n` };
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function tomlSection(server: ServerIdentity, token: string): string {
  return `[mcp_servers.${server.name}]\nurl = "${server.url}"\nhttp_headers = { Authorization = "${bearer(token)}" }\n`;
}

// Replaces the server's table of a Codex config.toml, or appends it.
export function mergeTomlConfig(text: string, server: ServerIdentity, token: string): MergeResult {
  const section = tomlSection(server, token);
  if (text.trim() === "") return { ok: true, text: section };
  if (text.includes('"""') || text.includes("'''")) return { ok: false, error: { kind: "toml-multiline" } };

  const name = escapeRegExp(server.name);
  // A trailing comment after the header still names the same table.
  const header = new RegExp(`^\\s*\\[\\s*mcp_servers\\s*\\.\\s*(?:${name}|"${name}"|'${name}')\\s*\\]\\s*(?:#.*)?$`);
  const lines = text.split(/\r?\n/);
  const endsWithBreak = lines.length > 1 && lines[lines.length - 1] === "";
  if (endsWithBreak) lines.pop();
  const at = lines.findIndex((line) => header.test(line));
  if (at < 0) {
    const separator = /\n[ \t]*\r?\n$/.test(text) ? "" : endsWithBreak ? "\n" : "\n\n";
    return { ok: true, text: text + separator + section };
  }
  let end = lines.findIndex((line, i) => i > at && /^\s*\[/.test(line));
  if (end < 0) end = lines.length;
  // Comments (and the blank lines among them) at the old section's end stay.
  let keepFrom = end;
  while (keepFrom - 1 > at && /^\s*(?:#.*)?$/.test(lines[keepFrom - 1]!)) keepFrom -= 1;
  const before = lines.slice(0, at);
  const after = lines.slice(keepFrom);
  const result = [...before, ...section.trimEnd().split("\n"), ...after].join("\n");
  return { ok: true, text: `${result}\n` };
}

export function mergeClientConfig(client: AgentClient, text: string, server: ServerIdentity, token: string): MergeResult {
  switch (client.form.kind) {
    case "json":
      return mergeJsonConfig(text, client.form.serversKey, server, token);
    case "toml":
      return mergeTomlConfig(text, server, token);
    case "copy":
      return { ok: false, error: { kind: "copy-only", client: client.label } };
  }
}

export function mergeErrorValues(error: MergeError): Record<string, string> {
  switch (error.kind) {
    case "copy-only":
      return { client: error.client };
    case "invalid-json":
      return { detail: error.detail };
    case "servers-not-object":
      return { key: error.key };
    default:
      return {};
  }
}
