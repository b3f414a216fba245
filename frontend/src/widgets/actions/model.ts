// The actions widget's records and rules: placeholders, the origin a token
// may go to, the history's bounds and texts, and the agent's tile lookup.

export type ActionKind = "url" | "open" | "http" | "script";
export type AuthType = "none" | "bearer" | "header";

export interface ActionRecord {
  id: string;
  kind: ActionKind;
  label: string;
  icon: string;
  color?: string;
  confirm?: boolean;
  url?: string;
  path?: string;
  method?: string;
  headers?: [string, string][];
  body?: string;
  auth?: { type: AuthType; headerName?: string };
  program?: string;
  args?: string[];
  cwd?: string;
}

export interface ActionsData {
  version: number;
  actions: ActionRecord[];
  allowScripts: boolean;
  keepOutput: boolean;
}

export interface HistoryEntry {
  actionId: string;
  label: string;
  kind: string;
  at: number;
  ok: boolean;
  info: string;
  ms: number;
  out?: string;
  err?: string;
  byAgent?: boolean;
}

export interface ActionsHistory {
  version: number;
  entries: HistoryEntry[];
}

export interface RunOutcome {
  ok: boolean;
  info: string;
  ms: number;
  detail?: string;
  out?: string;
  err?: string;
}

export const ACTIONS_HISTORY_MAX = 30;
export const OUTPUT_KEEP_CHARS = 1200;
export const DETAIL_MAX_CHARS = 100;
// A failure text kept in the history is cut here.
export const INFO_MAX_CHARS = 300;
export const ACTION_ICONS = ["zap", "globe", "webhook", "terminal", "folder", "rocket", "play", "mail", "star", "link"] as const;
export const ACTION_COLORS = ["#e5484d", "#f5a623", "#30a46c", "#4c6ef5", "#a259ec"] as const;
export const HTTP_METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"] as const;
export const ACTIONS_DEFAULTS: ActionsData = { version: 1, actions: [], allowScripts: false, keepOutput: true };
export const HISTORY_DEFAULTS: ActionsHistory = { version: 1, entries: [] };

const PLACEHOLDER = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

export const KIND_WHAT: Record<ActionKind, string> = {
  url: "opens a URL in the default browser",
  open: "opens a local file, folder or app",
  http: "sends an HTTP request (auth token, if any, comes from the OS keychain)",
  script: "runs a local command — NOT available to agents",
};

function placeholderFields(action: ActionRecord): string[] {
  const fields: string[] = [];
  for (const text of [action.url, action.path, action.body]) if (text) fields.push(text);
  for (const [, value] of action.headers ?? []) if (value) fields.push(value);
  if (action.program) fields.push(action.program);
  for (const argument of action.args ?? []) if (argument) fields.push(argument);
  if (action.cwd) fields.push(action.cwd);
  return fields;
}

export function actionParams(action: ActionRecord): string[] {
  const names: string[] = [];
  for (const text of placeholderFields(action)) {
    for (const match of text.matchAll(PLACEHOLDER)) if (!names.includes(match[1]!)) names.push(match[1]!);
  }
  return names;
}

function fill(text: string, values: Record<string, string>): string {
  return text.replace(PLACEHOLDER, (_whole, name: string) => values[name] ?? "");
}

export function applyParams(action: ActionRecord, values: Record<string, string>): ActionRecord {
  const filled: ActionRecord = { ...action };
  for (const key of ["url", "path", "body", "program", "cwd"] as const) {
    const text = action[key];
    if (typeof text === "string") filled[key] = fill(text, values);
  }
  if (action.headers) filled.headers = action.headers.map(([name, value]) => [name, fill(value, values)]);
  if (action.args) filled.args = action.args.map((argument) => fill(argument, values));
  return filled;
}

// "https://host:port" of a URL, lowercased; null when the URL has no
// scheme and authority or a placeholder sits in them.
export function urlOrigin(url: string): string | null {
  const match = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)/.exec(url.trim());
  if (!match || match[2] === "") return null;
  const origin = `${match[1]}://${match[2]}`;
  if (origin.includes("{{") || origin.includes("}}")) return null;
  return origin.toLowerCase();
}

export function needsCredential(action: ActionRecord): boolean {
  return action.kind === "http" && (action.auth?.type ?? "none") !== "none";
}

// A tile that carries a token names its host itself: placeholders only after it.
export function tokenOriginProblem(action: ActionRecord): boolean {
  return needsCredential(action) && urlOrigin(action.url ?? "") === null;
}

export function invalidTile(action: ActionRecord): boolean {
  if (action.label.trim() === "") return true;
  if ((action.kind === "url" || action.kind === "http") && (action.url ?? "").trim() === "") return true;
  if (action.kind === "open" && (action.path ?? "").trim() === "") return true;
  if (action.kind === "script" && (action.program ?? "").trim() === "") return true;
  return tokenOriginProblem(action);
}

export function freshRecord(kind: ActionKind, id: string, keep?: Pick<ActionRecord, "label" | "icon" | "color">): ActionRecord {
  const record: ActionRecord = { id, kind, label: keep?.label ?? "", icon: keep?.icon ?? "zap" };
  if (keep?.color) record.color = keep.color;
  if (kind === "http") {
    record.method = "GET";
    record.headers = [];
    record.auth = { type: "none" };
  }
  if (kind === "script") {
    record.args = [];
    record.confirm = true;
  }
  return record;
}

export function tailText(text: string, max: number): string {
  const trimmed = text.replace(/\s+$/u, "");
  if (trimmed.length <= max) return trimmed;
  const piece = trimmed.slice(trimmed.length - max);
  const newline = piece.indexOf("\n");
  return newline >= 0 ? piece.slice(newline + 1) : piece;
}

export function formatDuration(ms: number): string {
  const t = typeof ms === "number" && Number.isFinite(ms) ? Math.max(0, Math.round(ms)) : 0;
  if (t < 1000) return `${t} ms`;
  if (t < 60_000) {
    const seconds = Math.round(t / 100) / 10;
    return `${Number.isInteger(seconds) ? seconds.toFixed(0) : seconds.toFixed(1)} s`;
  }
  return `${Math.round(t / 60_000)} min`;
}

export type TileLookup = { found: ActionRecord } | { ambiguous: ActionRecord[] } | { none: true };

export function findTile(tiles: readonly ActionRecord[], text: string): TileLookup {
  const wanted = text.trim();
  if (wanted === "") return { none: true };
  const byId = tiles.find((tile) => tile.id === wanted);
  if (byId) return { found: byId };
  const byLabel = tiles.filter((tile) => tile.label.trim().toLowerCase() === wanted.toLowerCase());
  if (byLabel.length === 1) return { found: byLabel[0]! };
  if (byLabel.length > 1) return { ambiguous: byLabel };
  return { none: true };
}

// Every occurrence of a secret replaced, so a token never reaches the history.
export function redact(text: string, secrets: readonly string[]): string {
  let out = text;
  for (const secret of secrets) if (secret.trim().length >= 4) out = out.split(secret).join("•••");
  return out;
}

export function historyEntry(tile: ActionRecord, outcome: RunOutcome, keep: boolean, byAgent: boolean, at: number): HistoryEntry {
  const entry: HistoryEntry = {
    actionId: tile.id,
    label: tile.label,
    kind: tile.kind,
    at,
    ok: outcome.ok,
    info: outcome.info.length > INFO_MAX_CHARS ? outcome.info.slice(0, INFO_MAX_CHARS) : outcome.info,
    ms: outcome.ms,
  };
  if (keep && outcome.out) entry.out = tailText(outcome.out, OUTPUT_KEEP_CHARS);
  if (keep && outcome.err) entry.err = tailText(outcome.err, OUTPUT_KEEP_CHARS);
  if (byAgent) entry.byAgent = true;
  return entry;
}

export function withEntry(history: ActionsHistory, entry: HistoryEntry): ActionsHistory {
  const entries = Array.isArray(history.entries) ? history.entries : [];
  return { version: 1, entries: [entry, ...entries].slice(0, ACTIONS_HISTORY_MAX) };
}

export function withoutOutput(history: ActionsHistory): ActionsHistory {
  const entries = Array.isArray(history.entries) ? history.entries : [];
  return {
    version: 1,
    entries: entries.map((entry) => {
      const { out: _out, err: _err, ...rest } = entry;
      void _out;
      void _err;
      return rest;
    }),
  };
}

// What a tile's face says about its last run.
export function statusText(outcome: RunOutcome | "running" | undefined, t: (key: string) => string): string {
  if (outcome === undefined) return "";
  if (outcome === "running") return t("actions.running");
  if (outcome.info === "blocked") return t("actions.scriptsDisabled");
  const parts = [outcome.info, outcome.detail ?? ""].filter((part) => part !== "");
  if (parts.length > 0) return parts.join(" · ");
  return t(outcome.ok ? "actions.ok" : "actions.failed");
}

// The program a script tile asks for: its words as given, or, when the user
// wrote a shell line in the program field (and no arguments), that line run by /bin/sh.
export function scriptCommand(tile: ActionRecord): { program: string; args: string[] } {
  const program = tile.program ?? "";
  const args = tile.args ?? [];
  if (args.length === 0 && /[\s|&;<>()$`*?"'\\]/.test(program.trim())) return { program: "/bin/sh", args: ["-c", program] };
  return { program, args };
}

// What the run drawer shows will run.
export function willRunText(tile: ActionRecord): string {
  switch (tile.kind) {
    case "url":
      return tile.url ?? "";
    case "open":
      return tile.path ?? "";
    case "http":
      return tile.url ? `${tile.method ?? "GET"} ${tile.url}` : "";
    case "script":
      return [tile.program ?? "", ...(tile.args ?? [])].join(" ").trim();
  }
}

// One run per tile at a time, in this window; the number tells a late answer
// from the latest. Only running tiles are kept: a released tile's number is
// no longer asked for, so the record never outgrows the tiles running now.
export class RunRegistry {
  private readonly running = new Set<string>();
  private readonly latest = new Map<string, number>();
  private readonly listeners = new Set<() => void>();

  take(id: string): number | null {
    if (this.running.has(id)) return null;
    this.running.add(id);
    const run = (this.latest.get(id) ?? 0) + 1;
    this.latest.set(id, run);
    this.notify();
    return run;
  }

  release(id: string): void {
    this.running.delete(id);
    this.latest.delete(id);
    this.notify();
  }

  size(): number {
    return this.latest.size;
  }

  isRunning(id: string): boolean {
    return this.running.has(id);
  }

  isLatest(id: string, run: number): boolean {
    return this.latest.get(id) === run;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
