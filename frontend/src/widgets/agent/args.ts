import type { AgentAction, AgentInputSchema } from "../types";

// Argument checks every agent action shares. Messages are English, for the
// assistant that sent the arguments.

export interface RequireTextOptions {
  hint?: string;
  trim?: boolean;
}

const missing = (value: unknown) => value === undefined || value === null;

export function requireText(value: unknown, name: string, { hint, trim = true }: RequireTextOptions = {}): string {
  const h = hint === undefined ? "" : ` (${hint})`;
  if (missing(value)) throw new Error(`Missing '${name}' argument${h}.`);
  const text = trim ? String(value).trim() : String(value);
  if (text === "") {
    throw new Error(trim ? `'${name}' is empty${h}: it arrived as whitespace only. Send actual content.` : `'${name}' is empty${h}. Send actual content.`);
  }
  return text;
}

// Null when absent; assistants often send booleans as texts.
export function optionalBool(value: unknown, name: string): boolean | null {
  if (missing(value)) return null;
  if (typeof value === "boolean") return value;
  if (typeof value === "string") {
    const text = value.trim().toLowerCase();
    if (text === "true") return true;
    if (text === "false") return false;
  }
  throw new Error(`'${name}' must be true or false, got ${JSON.stringify(value)}.`);
}

export const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

// The schema's required names (texts only) that the input lacks as keys.
export function missingArguments(schema: AgentInputSchema | undefined, input: Record<string, unknown>): string[] {
  const required: unknown[] = Array.isArray(schema?.required) ? schema.required : [];
  return required.filter((name): name is string => typeof name === "string" && !Object.prototype.hasOwnProperty.call(input, name));
}

const ACTION_NAME = /^[a-z][a-z0-9]*(?:_[a-z0-9]+)+$/;

// What is wrong with a widget's action list, as texts for the developer: the
// assistant lists every action as a tool, so names must be unique and the
// schemas must say what the checks above enforce.
export function agentActionProblems(actions: readonly AgentAction[]): string[] {
  const problems: string[] = [];
  const seen = new Set<string>();
  for (const action of actions) {
    const name = action.name;
    if (!ACTION_NAME.test(name)) problems.push(`"${name}": the name is not snake_case with a verb`);
    if (seen.has(name)) problems.push(`"${name}": the name is listed twice`);
    seen.add(name);
    if (action.description.trim() === "") problems.push(`"${name}": no description`);
    if (typeof action.handler !== "function") problems.push(`"${name}": no handler`);
    const schema = action.inputSchema as Partial<AgentInputSchema> | undefined;
    if (schema?.type !== "object" || !isRecord(schema.properties)) {
      problems.push(`"${name}": the input schema is not an object schema with properties`);
      continue;
    }
    for (const required of schema.required ?? []) {
      if (!Object.prototype.hasOwnProperty.call(schema.properties, required)) problems.push(`"${name}": required "${required}" is not a property`);
    }
  }
  return problems;
}

// What a reference names, in this order: the exact id, else the exact text
// ignoring case, else every text that contains it ignoring case.
export function matchReference<T>(things: readonly T[], reference: string, id: (thing: T) => string, text: (thing: T) => string): T[] {
  const wanted = reference.trim();
  if (wanted === "") return [];
  const byId = things.filter((thing) => id(thing) === wanted);
  if (byId.length > 0) return byId;
  const lower = wanted.toLowerCase();
  const exact = things.filter((thing) => text(thing).toLowerCase() === lower);
  if (exact.length > 0) return exact;
  return things.filter((thing) => text(thing).toLowerCase().includes(lower));
}

// The one thing a reference found; none answers `missing`, several the
// "ambiguous" error that lists them with their ids.
export function onlyMatch<T extends { id: string }>(found: readonly T[], reference: string, text: (thing: T) => string, missing: string): T {
  if (found.length === 0) throw new Error(missing);
  if (found.length > 1) {
    const list = found.map((thing) => `"${text(thing)}" (id ${thing.id})`).join(", ");
    throw new Error(`"${reference}" is ambiguous — matches: ${list}. Call again with the id.`);
  }
  return found[0]!;
}
