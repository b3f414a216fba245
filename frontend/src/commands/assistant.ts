import { invoke } from "../host/invoke";

// The coding assistant's token usage, totalled from its local logs.

interface TokenCounts {
  inputTokens: number;
  outputTokens: number;
  cacheCreationInputTokens: number;
  cacheReadInputTokens: number;
  totalTokens: number;
  messages: number;
}

export interface ModelUsage extends TokenCounts {
  model: string;
}

export interface UsagePeriod extends TokenCounts {
  byModel: ModelUsage[];
}

export interface UsageWindow extends UsagePeriod {
  startMs: number;
  endMs: number;
  lastActivityMs: number;
}

export interface UsageScan {
  available: boolean;
  roots: string[];
  filesScanned: number;
  bytesRead: number;
  entries: number;
  skippedLines: number;
  truncated: boolean;
  nowMs: number;
  sinceMs: number;
  dayStartMs: number;
  today: UsagePeriod;
  last5h: UsagePeriod;
  last7d: UsagePeriod;
  activeBlock: UsageWindow | null;
}

// Without `sinceMs` the period starts seven days back; without `dayStartMs`
// "today" starts at the UTC midnight.
export function claudeUsageScan(sinceMs?: number, dayStartMs?: number): Promise<UsageScan> {
  return invoke<UsageScan>("claude_usage_scan", { sinceMs: sinceMs ?? null, dayStartMs: dayStartMs ?? null });
}

// ---- the local agent (MCP) server ---------------------------------------------

// The credential the server's token lives under, the same for every profile.
export const MCP_TOKEN_KEY = "mcp.token";

// Starts, restarts or stops the server; rejects with the back end's text.
export function mcpSetEnabled(enabled: boolean, token: string, port: number, allowAnyHost: boolean): Promise<void> {
  return invoke<null>("mcp_set_enabled", { enabled, token, port, allowAnyHost }).then(() => undefined);
}

export function mcpRunning(): Promise<boolean> {
  return invoke<boolean>("mcp_running");
}

// The list "tools/list" answers, stored as it is.
export function mcpSetTools(tools: unknown): Promise<void> {
  return invoke<null>("mcp_set_tools", { tools }).then(() => undefined);
}

// The answer to one relayed tool call.
export function mcpActionResult(id: number, ok: boolean, payload: string): Promise<void> {
  return invoke<null>("mcp_action_result", { id, ok, payload }).then(() => undefined);
}

export interface McpClientConfig {
  path: string;
  text: string | null;
  dirExists: boolean;
}

// A known client file ("~" expanded by the back end); another program's
// state file answers only whether its folder exists.
export function mcpClientConfigRead(path: string, dirOnly = false): Promise<McpClientConfig> {
  return invoke<McpClientConfig>("mcp_client_config_read", { path, dirOnly });
}

// Merges the server's entry for this token into the client's file; answers the path written.
export function mcpClientConfigWrite(path: string, token: string): Promise<string> {
  return invoke<string>("mcp_client_config_write", { path, token });
}
