import { openPath, secretGet } from "../../commands/config";
import { runCommand } from "../../commands/desktop";
import { openLink } from "../../commands/shell";
import { httpRequest, type HeaderPair } from "../../commands/web";
import { errorText, moduleLogger } from "../../log";
import { activeProfileId } from "../../store";
import {
  applyParams,
  DETAIL_MAX_CHARS,
  historyEntry,
  needsCredential,
  OUTPUT_KEEP_CHARS,
  redact,
  RunRegistry,
  scriptCommand,
  tailText,
  urlOrigin,
  withEntry,
  type ActionRecord,
  type RunOutcome,
} from "./model";
import { actionsStore, historyStore } from "./store";

const log = moduleLogger("actions");

// Shared by the panel and the agent actions of this window.
export const runRegistry = new RunRegistry();

export const TOKEN_ORIGIN_ERROR = "el token solo va al origen guardado: los valores no pueden cambiar el esquema, el host ni el puerto";

export interface RunDeps {
  openLink: (url: string) => Promise<void>;
  openPath: (path: string) => Promise<void>;
  httpRequest: (method: string, url: string, headers: HeaderPair[], body: string | null) => Promise<{ ok: boolean; status: number }>;
  secretGet: (key: string) => Promise<string | null>;
  runCommand: typeof runCommand;
  now: () => number;
}

const defaultDeps: RunDeps = { openLink, openPath, httpRequest, secretGet, runCommand, now: () => Date.now() };

async function perform(tile: ActionRecord, filled: ActionRecord, allowScripts: boolean, deps: RunDeps, secrets: string[]): Promise<Omit<RunOutcome, "ms">> {
  switch (filled.kind) {
    case "url":
      await deps.openLink(filled.url ?? "");
      return { ok: true, info: "" };
    case "open":
      await deps.openPath(filled.path ?? "");
      return { ok: true, info: "" };
    case "http": {
      const headers: HeaderPair[] = (filled.headers ?? []).filter(([name]) => name.trim() !== "");
      if (needsCredential(tile)) {
        // The token goes only where the user saved it.
        const saved = urlOrigin(tile.url ?? "");
        if (saved === null || urlOrigin(filled.url ?? "") !== saved) return { ok: false, info: TOKEN_ORIGIN_ERROR };
        const token = await deps.secretGet(`actions.${tile.id}`);
        if (token) {
          secrets.push(token);
          const auth = tile.auth!;
          if (auth.type === "bearer") headers.push(["Authorization", `Bearer ${token}`]);
          else if (auth.type === "header" && (auth.headerName ?? "").trim() !== "") headers.push([auth.headerName!.trim(), token]);
        }
      }
      const answer = await deps.httpRequest(filled.method ?? "GET", filled.url ?? "", headers, filled.body ? filled.body : null);
      return { ok: answer.ok, info: String(answer.status) };
    }
    case "script": {
      if (!allowScripts) return { ok: false, info: "blocked" };
      const command = scriptCommand(filled);
      const result = await deps.runCommand({ program: command.program, args: command.args, cwd: filled.cwd ?? null, timeout_ms: null });
      const out = tailText(result.stdout, OUTPUT_KEEP_CHARS);
      const err = tailText(result.stderr, OUTPUT_KEEP_CHARS);
      if (result.timed_out) return { ok: false, info: "timeout", out, err };
      const outcome: Omit<RunOutcome, "ms"> = { ok: result.ok, info: `exit ${result.code ?? "?"}`, out, err };
      if (!result.ok && err !== "") outcome.detail = err.slice(0, DETAIL_MAX_CHARS);
      return outcome;
    }
  }
}

// Runs one tile and records the run; never rejects.
export async function runAction(
  tile: ActionRecord,
  values: Record<string, string>,
  allowScripts: boolean,
  byAgent: boolean,
  deps: RunDeps = defaultDeps,
): Promise<RunOutcome> {
  const filled = applyParams(tile, values);
  const start = deps.now();
  const profile = await activeProfileId().catch(() => "default");
  const secrets: string[] = [];
  let outcome: RunOutcome;
  try {
    outcome = { ...(await perform(tile, filled, allowScripts, deps, secrets)), ms: 0 };
  } catch (error) {
    outcome = { ok: false, info: errorText(error), ms: 0 };
  }
  outcome.ms = deps.now() - start;
  if (secrets.length > 0) {
    outcome.info = redact(outcome.info, secrets);
    if (outcome.detail) outcome.detail = redact(outcome.detail, secrets);
  }
  void recordRun(tile, outcome, byAgent, profile, deps.now);
  return outcome;
}

export async function recordRun(
  tile: ActionRecord,
  outcome: RunOutcome,
  byAgent: boolean,
  profile: string,
  now: () => number = () => Date.now(),
): Promise<void> {
  try {
    const keep = await actionsStore()
      .load()
      .then((data) => data.keepOutput !== false)
      .catch(() => false);
    if ((await activeProfileId().catch(() => profile)) !== profile) {
      log.warn(`"${tile.label}" arrancó en el perfil ${profile} y terminó en otro: no la registro`);
      return;
    }
    const entry = historyEntry(tile, outcome, keep, byAgent, now());
    await historyStore().mutate((history) => withEntry(history, entry));
  } catch {
    // A failed history write is left alone.
  }
}
