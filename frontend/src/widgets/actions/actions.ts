import { isRecord, requireText } from "../agent/args";
import type { AgentAction } from "../types";
import { actionParams, findTile, KIND_WHAT, type ActionRecord } from "./model";
import { runAction, runRegistry } from "./run";
import { actionsStore, historyStore } from "./store";

// The actions widget for assistants: list the tiles, run those that are not
// programs, read the history.

async function tiles(): Promise<ActionRecord[]> {
  const data = await actionsStore().load();
  return Array.isArray(data.actions) ? data.actions : [];
}

export const actionsAgentActions: AgentAction[] = [
  {
    name: "actions_list",
    description:
      'List the user\'s configured automation tiles: { id, label, kind, what, params, runnableByAgent }. `kind` is one of url | open | http | script; `params` are the {{placeholders}} that actions_run requires. Tiles with kind "script" have runnableByAgent: false — running local commands is not exposed to agents. Returns no URLs, paths or headers.',
    inputSchema: { type: "object", properties: {} },
    handler: async () =>
      (await tiles()).map((tile) => ({
        id: tile.id,
        label: tile.label,
        kind: tile.kind,
        what: KIND_WHAT[tile.kind],
        params: actionParams(tile),
        runnableByAgent: tile.kind !== "script",
      })),
  },
  {
    name: "actions_run",
    description:
      'Run one automation tile by id or exact label, e.g. { action: "Deploy staging", params: { env: "stg" } }. Only url / open / http tiles can be run: a "script" tile is refused. Fill every placeholder the tile lists in `params` (actions_list shows them). Labels are NOT unique: if more than one tile carries the label you passed, nothing runs and the error lists the matching ids — re-run with the id you meant. Returns { ok, info } where info is the HTTP status for http tiles.',
    inputSchema: {
      type: "object",
      properties: {
        action: { type: "string", description: "Tile id, or its exact label (case-insensitive). Required." },
        params: { type: "object", description: 'Values for the tile\'s {{placeholders}}, e.g. { env: "stg" }. Required if the tile lists any.' },
      },
      required: ["action"],
    },
    handler: async (input) => {
      const text = requireText(input.action, "action");
      const all = await tiles();
      const lookup = findTile(all, text);
      if ("ambiguous" in lookup)
        throw new Error(
          `ambiguous action: ${lookup.ambiguous.length} tiles are labelled "${text}". Nothing was run. Re-run with the id you meant: ${lookup.ambiguous.map((tile) => `${tile.id} (${tile.kind})`).join(", ")}`,
        );
      if ("none" in lookup)
        throw new Error(`unknown action: ${text}. Configured tiles: ${all.length === 0 ? "none configured" : all.map((tile) => tile.label).join(", ")}`);
      const tile = lookup.found;
      if (tile.kind === "script")
        throw new Error(
          `"${tile.label}" is a ${tile.kind} tile and cannot be run through the agent — running local commands is not exposed over MCP. The user can run it from the Trovane UI.`,
        );
      const values: Record<string, string> = {};
      if (isRecord(input.params))
        for (const [name, value] of Object.entries(input.params)) values[name] = value === null || value === undefined ? "" : String(value);
      const missing = actionParams(tile).filter((name) => (values[name] ?? "").trim() === "");
      if (missing.length > 0) throw new Error(`missing params for "${tile.label}": ${missing.join(", ")}`);
      if (runRegistry.take(tile.id) === null)
        throw new Error(`"${tile.label}" is already running. Nothing was started: wait for it to finish and check actions_history before retrying.`);
      try {
        const outcome = await runAction(tile, values, false, true);
        return { ok: outcome.ok, info: outcome.info };
      } finally {
        runRegistry.release(tile.id);
      }
    },
  },
  {
    name: "actions_history",
    description:
      'The last runs of the user\'s automation tiles, newest first: { label, kind, at, ok, info, ms, byAgent, out, err }. `info` is the short status (HTTP status, "exit 0", "timeout"); `out`/`err` are the TAIL of a script\'s stdout/stderr and are present only for script tiles. This is how you check whether something the user (or you) fired actually worked. Device-local: it is not synced. Nothing here is an HTTP response body — those are deliberately not stored, and the user can turn off storing script output too, in which case `out`/`err` are absent even for a script that printed plenty: absent output means "not recorded", never "the script printed nothing".',
    inputSchema: {
      type: "object",
      properties: {
        limit: { type: "number", description: "How many entries to return (default 10, max 30)." },
        action: { type: "string", description: "Only runs of this tile (id or exact label)." },
      },
    },
    handler: async (input) => {
      const history = await historyStore().load();
      let entries = Array.isArray(history.entries) ? history.entries : [];
      const wanted = typeof input.action === "string" ? input.action.trim().toLowerCase() : "";
      if (wanted !== "") entries = entries.filter((entry) => entry.actionId === wanted || entry.label.trim().toLowerCase() === wanted);
      const asked = typeof input.limit === "number" ? Math.round(input.limit) : Number.NaN;
      const limit = Math.min(30, Math.max(1, !Number.isFinite(asked) || asked === 0 ? 10 : asked));
      return entries.slice(0, limit);
    },
  },
];
