import { now } from "../../lib/clock";
import { CURRENT_PLATFORM } from "../../lib/platform";
import type { AgentAction } from "../types";
import { CACHE_TTL_MS, emptyScan, quotaReport, readPercent, toUsageView } from "./model";
import { claudeCache, quotaData } from "./store";
import { fetchClaudeUsage, SCAN_KEY } from "./usage";

export const STATUS_DESCRIPTION =
  "Report the state of the user's LLM Quota tracker in Trovane: how much of the quota they have used, how much of the cycle has elapsed, how much they can still spend per remaining day/hour to land exactly at 100%, and whether they are ahead or saving. ⚠️ This is a MANUAL tracker — the usage figure is whatever the user last typed in, NOT a live reading from any provider's API — so present it as their own tracking, and don't infer it is current if the numbers look stale. READ-ONLY.";

export const SET_USAGE_DESCRIPTION =
  "Record the user's CURRENT quota usage in the Trovane LLM Quota tracker, keeping the reset date/cycle they already configured — so \"anotá que estoy en 47\" is one call. Returns the freshly recomputed projection (how much is left, how much per remaining day/hour, whether they are ahead or saving), which you should read back to them. ⚠️ Only call this with a figure the USER gave you, or one you read from their provider's own usage screen. NEVER estimate or infer it: the whole widget is worth nothing if the number is a guess, and it will keep projecting off that guess for the rest of the cycle. If you do not have a real figure, ask — do not call this tool.";

export const CLAUDE_USAGE_DESCRIPTION =
  "Report the user's REAL Claude Code token usage on this machine: totals for today, for the active 5-hour block, and for the last 7 days, plus the block's start/end and its tokens-per-minute pace. READ-ONLY. The data comes ONLY from Claude Code's own local transcript files (the JSONL logs under the user's Claude config dir — `~/.claude/projects` on macOS/Linux, `%USERPROFILE%\\.claude\\projects` on Windows): no network call is made and no credential is read. ⚠️ The `equivalentUsd` figures are an API-EQUIVALENT cost at list prices, NOT what the user's subscription plan charges — say so if you quote them, and note that tokens from models the widget does not price (`unknownModels`) are excluded. This is a DIFFERENT number from `llmquota_status`, which is the user's MANUAL percentage tracker; do not mix them. If `available` is false, the user has no Claude Code logs on this machine.";

const NO_RESET_NOTE =
  "Saved, but the tracker has no reset time set yet, so there is nothing to project. The user has to set the next reset in the LLM Quota widget once.";

export const agentActions: AgentAction[] = [
  {
    name: "llmquota_status",
    description: STATUS_DESCRIPTION,
    inputSchema: { type: "object", properties: {} },
    handler: async () => quotaReport(await quotaData.load(), now()),
  },
  {
    name: "llmquota_set_usage",
    description: SET_USAGE_DESCRIPTION,
    inputSchema: {
      type: "object",
      properties: {
        percent: {
          type: "number",
          description: "Percentage of the quota used so far, 0–100. Values above 100 are allowed (the tracker shows an overrun); negatives are rejected.",
        },
      },
      required: ["percent"],
    },
    handler: async (input) => {
      const percent = readPercent(input.percent);
      const previous = (await quotaData.load()).usage;
      await quotaData.setSaved({ usage: percent });
      const settings = quotaData.get();
      const report: Record<string, unknown> = { ...quotaReport(settings, now()), previousUsagePercent: previous };
      if (settings.resetTime === "") report.note = NO_RESET_NOTE;
      return report;
    },
  },
  {
    name: "llmquota_claude_usage",
    description: CLAUDE_USAGE_DESCRIPTION,
    inputSchema: { type: "object", properties: {} },
    handler: async () => {
      if (CURRENT_PLATFORM !== "desktop") return toUsageView(emptyScan(now()));
      const cached = await claudeCache.read(SCAN_KEY);
      if (cached !== null && now() - cached.at < CACHE_TTL_MS) return toUsageView(cached.v);
      const scan = await fetchClaudeUsage();
      await claudeCache.put(SCAN_KEY, scan);
      return toUsageView(scan);
    },
  },
];
