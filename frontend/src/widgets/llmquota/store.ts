import type { UsageScan } from "../../commands/assistant";
import { createCache, createStore } from "../../store";
import { DEFAULT_SETTINGS, type QuotaSettings } from "./model";

export const quotaData = createStore<QuotaSettings>("llmquota.data", DEFAULT_SETTINGS);

// The last scan of the coding assistant's logs, under the key "scan".
export const claudeCache = createCache<UsageScan>("llmquota.claude", { max: 1 });
