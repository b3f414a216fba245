import { invoke } from "../host/invoke";

// The coding assistant's token usage, totalled from its local logs.

export interface ModelUsage {
  model: string;
  inputTokens: number;
  outputTokens: number;
  cacheCreationInputTokens: number;
  cacheReadInputTokens: number;
  totalTokens: number;
  messages: number;
}

export interface UsagePeriod {
  inputTokens: number;
  outputTokens: number;
  cacheCreationInputTokens: number;
  cacheReadInputTokens: number;
  totalTokens: number;
  messages: number;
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
