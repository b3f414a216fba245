// The agent section's rules as plain functions: the server's address, the
// texts a client is connected with, the known clients and how an entry is
// merged into a client's configuration file.

import { readRefusal } from "../../../lib/refusal";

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
  { id: "vscode", label: "VS Code (Copilot)", file: "~/.config/Code/User/mcp.json", form: { kind: "json", serversKey: "servers" } },
  { id: "codex", label: "Codex CLI", file: "~/.codex/config.toml", form: { kind: "toml" } },
  { id: "claude-code", label: "Claude Code", file: "~/.claude.json", form: { kind: "copy", copies: "command", hintKey: "settings.mcp.whyClaudeCode" } },
  {
    id: "claude-desktop",
    label: "Claude Desktop",
    file: "~/.config/Claude/claude_desktop_config.json",
    form: { kind: "copy", copies: "config", hintKey: "settings.mcp.whyClaudeDesktop" },
  },
];

// A client's file on this machine: "~" is the home folder. The back end
// merges the server's entry into the file itself (clientConfigWrite).
export function clientFileHere(file: string, home: string): string {
  const base = home.replace(/\/+$/, "");
  if (file.startsWith("~")) return base + file.slice(1);
  return file;
}

// The folder a client's file lives in, as the back end is asked about it.
export const clientFolder = (file: string): string => file.slice(0, file.lastIndexOf("/"));

// The clients found on this machine, all of them when none is.
export function offeredClients(found: ReadonlySet<ClientId>): { clients: AgentClient[]; noneFound: boolean } {
  const here = AGENT_CLIENTS.filter((client) => found.has(client.id));
  return here.length > 0 ? { clients: here, noneFound: false } : { clients: [...AGENT_CLIENTS], noneFound: true };
}

// The back end refuses a merge it words nowhere as "code" or "code (name=value, name=value)".
const REFUSAL_KEYS: Record<string, string> = {
  "copy-only": "copyOnly",
  "invalid-json": "invalidJson",
  "not-object": "notObject",
  "servers-not-object": "serversNotObject",
  "toml-multiline": "tomlMultiline",
  "toml-invalid": "tomlInvalid",
  "toml-table-form": "tomlTableForm",
  "toml-unsafe-merge": "tomlUnsafeMerge",
  "json-unsafe-merge": "jsonUnsafeMerge",
};

// Why a text is no JSON ("invalid-json"'s reason), each with its text key.
const JSON_REASON_KEYS: Record<string, string> = {
  "unclosed-comment": "unclosedComment",
  "unclosed-string": "unclosedString",
  "unexpected-end": "unexpectedEnd",
  "unexpected-character": "unexpectedCharacter",
  "expected-name": "expectedName",
  "expected-colon": "expectedColon",
  "expected-comma": "expectedComma",
  "expected-object": "expectedObject",
  "trailing-text": "trailingText",
  "too-deep": "tooDeep",
  "nul-byte": "nulByte",
  "byte-order-mark": "byteOrderMark",
  syntax: "syntax",
};

export interface MergeRefusal {
  key: string;
  values: Record<string, string>;
}

export function mergeRefusal(error: string): MergeRefusal | null {
  const refusal = readRefusal(error);
  if (refusal === null || !Object.hasOwn(REFUSAL_KEYS, refusal.code)) return null;
  return { key: `settings.mcp.parseError.${REFUSAL_KEYS[refusal.code]}`, values: refusal.values };
}

type Translate = (key: string, values?: Record<string, string>) => string;

// A refusal in the page's language: the reason of "invalid-json" and where
// it stands fill its {detail}.
export function wordRefusal(refusal: MergeRefusal, client: string, t: Translate): string {
  const values: Record<string, string> = { client, ...refusal.values };
  const reason = values.reason;
  if (reason !== undefined && values.detail === undefined) {
    const because = Object.hasOwn(JSON_REASON_KEYS, reason) ? t(`settings.mcp.parseError.json.${JSON_REASON_KEYS[reason]}`, values) : reason;
    values.detail = values.line !== undefined ? t("settings.mcp.parseError.json.where", { ...values, reason: because }) : because;
  }
  return t(refusal.key, values);
}
