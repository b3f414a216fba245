import { isRecord } from "../../widgets/agent/args";
import type { AgentWidget } from "../../widgets/agent/registry";
import type { AgentAction } from "../../widgets/types";

// The five tools the local agent server lists: two that reach one widget
// each ("alarms", "todo"), the day guidance ("my_day") and the two that
// discover and run every widget's actions (trovane_catalog, trovane_call).
// Texts are English, for the agent.

export interface AgentTool {
  name: string;
  description: string;
  inputSchema: Record<string, unknown>;
  handler: (args: Record<string, unknown>) => Promise<unknown>;
}

export interface InstallableInfo {
  installable: { id: string; name: string; version: string }[];
  registered: string[];
}

export interface BridgeToolDeps {
  // The shell pseudo-widget first, then the exposed widgets in registry order.
  agentModules: () => Promise<AgentWidget[]>;
  // The catalog's widgets not installed yet; rejects when the catalog cannot be read.
  installableWidgets: () => Promise<InstallableInfo>;
}

// ---- names and summaries ------------------------------------------------------

const normalise = (name: string) => name.toLowerCase().replace(/[_\-\s]/g, "");

export function boundedEditDistance(a: string, b: string, limit: number): number {
  if (Math.abs(a.length - b.length) > limit) return limit + 1;
  let previous = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i += 1) {
    const row = [i];
    let smallest = i;
    for (let j = 1; j <= b.length; j += 1) {
      const value = Math.min(previous[j]! + 1, row[j - 1]! + 1, previous[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1));
      row.push(value);
      smallest = Math.min(smallest, value);
    }
    if (smallest > limit) return limit + 1;
    previous = row;
  }
  return previous[b.length]!;
}

export function suggestName(input: string, candidates: readonly string[]): string | null {
  const wanted = normalise(input);
  const same = candidates.find((candidate) => normalise(candidate) === wanted);
  if (same !== undefined) return same;
  const limit = Math.min(2, Math.floor(wanted.length / 3));
  if (limit < 1) return null;
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const candidate of candidates) {
    const distance = boundedEditDistance(wanted, normalise(candidate), limit);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best !== null && bestDistance <= limit ? best : null;
}

const ABBREVIATIONS = ["e.g", "i.e", "p.ej", "ej", "etc", "vs", "aka", "approx", "aprox", "min", "seg", "hs", "sr", "sra", "dr", "mr", "ms", "no"];
const SUMMARY_LIMIT = 400;
const SUMMARY_BLANK_FROM = 240;

function endsWithAbbreviation(before: string): boolean {
  const lower = before.toLowerCase();
  return ABBREVIATIONS.some((word) => {
    if (!lower.endsWith(word)) return false;
    const at = lower.length - word.length;
    return at === 0 || /[\s("¿¡]/.test(lower[at - 1]!);
  });
}

// The first sentence of a description (one of at least 16 characters), cut
// to 400 UTF-16 units.
export function summarizeDescription(text: string | undefined): string {
  const whole = (text ?? "").trim();
  const pattern = /[.!?]["')\]]?(?=\s|$)/g;
  let first: number | undefined;
  let summary: string | null = null;
  for (let match = pattern.exec(whole); match !== null; match = pattern.exec(whole)) {
    if (endsWithAbbreviation(whole.slice(0, match.index))) continue;
    const end = match.index + match[0].length;
    first ??= end;
    if (match.index < 16) continue;
    if (whole.slice(end).trim() !== "") summary = whole.slice(0, end);
    break;
  }
  summary ??= first !== undefined && whole.slice(first).trim() !== "" ? whole.slice(0, first) : whole;
  if (summary.length <= SUMMARY_LIMIT) return summary;
  let cut = SUMMARY_LIMIT;
  const code = summary.charCodeAt(cut - 1);
  if (code >= 0xd800 && code <= 0xdbff) cut -= 1;
  let shortened = summary.slice(0, cut);
  const blank = shortened.lastIndexOf(" ");
  if (blank > SUMMARY_BLANK_FROM) shortened = shortened.slice(0, blank);
  return `${shortened.trimEnd()}…`;
}

// ---- messages -----------------------------------------------------------------

const quoted = (names: readonly string[]) => names.map((name) => `"${name}"`).join(", ");
const plural = (count: number) => (count > 1 ? "s" : "");

export function catalogHint(info: InstallableInfo | undefined): string | null {
  const k = info?.installable.length ?? 0;
  if (k < 1) return null;
  const ids = info!.installable.slice(0, 5).map((item) => item.id);
  return `${k} more widget${plural(k)} can be installed from the Trovane catalog (e.g. ${ids.join(", ")}). Search them with shell_catalog_list, install with shell_install_widget. Installing loads code, so ask the user before doing it.`;
}

function catalogOffer(id: string, info: InstallableInfo | undefined, subject: string): string | null {
  const item = info?.installable.find((candidate) => candidate.id.toLowerCase() === id.toLowerCase());
  if (item === undefined) return null;
  return ` ${subject} is NOT installed, but it IS in the catalog: "${item.name}" (${item.id} v${item.version}). Install it with shell_install_widget { id: "${item.id}" } — ask the user first, it loads code.`;
}

export function unknownWidgetMessage(id: string, ids: readonly string[], info: InstallableInfo | undefined): string {
  let text = `unknown widget: ${id}. Available: ${ids.length > 0 ? ids.join(", ") : "none"}.`;
  const offer = catalogOffer(id, info, "It");
  if (offer !== null) text += offer;
  else if (info?.registered.some((registered) => registered.toLowerCase() === id.toLowerCase()))
    text +=
      " It IS installed but not exposed to the agent right now — the user can enable it in Settings (the widget itself, or its agent visibility under Settings → Agente).";
  else if (info !== undefined)
    text += " Nothing with that id in the catalog either; search by name or topic with shell_catalog_list { query } before telling the user it doesn't exist.";
  return text;
}

export function unknownActionMessage(action: string, info: InstallableInfo | undefined): string {
  let text = `unknown action: ${action === "" ? "(missing)" : action}. Use trovane_catalog to list the available actions.`;
  const underscore = action.indexOf("_");
  const prefix = underscore < 0 ? action : action.slice(0, underscore);
  const offer = catalogOffer(prefix, info, `Its widget "${prefix}"`);
  if (offer !== null) return text + offer;
  const hint = catalogHint(info);
  if (hint !== null) text += ` ${hint}`;
  return text;
}

export function unknownArgsMessage(name: string, refused: readonly string[], valid: readonly string[]): string {
  if (valid.length === 0) return `${name} takes no arguments, got ${quoted(refused)}. Call it with args: {}.`;
  const phrases: string[] = [];
  for (const key of refused) {
    const suggestion = suggestName(key, valid);
    if (suggestion !== null) phrases.push(`"${key}" — did you mean "${suggestion}"?`);
  }
  const s = plural(refused.length);
  if (phrases.length === refused.length) return `${name}: unknown argument${s} ${phrases.join(" ")}`;
  return `${name}: unknown argument${s} ${quoted(refused)}.${phrases.length > 0 ? ` ${phrases.join(" ")}` : ""} Valid arguments: ${valid.join(", ")}. Nothing ran — the call was rejected instead of silently ignoring them.`;
}

// ---- resolution ---------------------------------------------------------------

const ownNames = (widget: AgentWidget) => widget.actions.map((action) => action.name);

function ambiguousNames(modules: readonly AgentWidget[]): Set<string> {
  const counts = new Map<string, number>();
  for (const widget of modules) for (const name of new Set(ownNames(widget))) counts.set(name, (counts.get(name) ?? 0) + 1);
  return new Set([...counts].filter(([, count]) => count > 1).map(([name]) => name));
}

export function resolveAgentAction(
  modules: readonly AgentWidget[],
  action: string,
  widget: string | null,
  info: InstallableInfo | undefined,
): { widget: AgentWidget; action: AgentAction } {
  if (widget !== null) {
    const found = modules.find((candidate) => candidate.id === widget);
    if (found === undefined)
      throw new Error(
        unknownWidgetMessage(
          widget,
          modules.map((m) => m.id),
          info,
        ),
      );
    const named = found.actions.find((candidate) => candidate.name === action);
    if (named === undefined) {
      const others = modules.filter((m) => m !== found && ownNames(m).includes(action)).map((m) => m.id);
      throw new Error(
        `widget ${widget} has no action ${action === "" ? "(missing)" : action}.${others.length > 0 ? ` It is exposed by: ${others.join(", ")}.` : " Use trovane_catalog to list the available actions."}`,
      );
    }
    return { widget: found, action: named };
  }
  for (const candidate of modules) {
    const named = candidate.actions.find((a) => a.name === action);
    if (named !== undefined) return { widget: candidate, action: named };
  }
  throw new Error(unknownActionMessage(action, info));
}

const text = (value: unknown) => (value === undefined || value === null ? "" : String(value).trim());

// ---- the tools ----------------------------------------------------------------

interface OpRoute {
  action: string;
  accepts: readonly string[];
}

const ALARM_ADD = ["time", "date", "in_hours", "in_minutes", "label", "recurrence", "level", "loud", "sound", "pre_alarm_minutes", "taskId"];

const ALARM_OPS: Record<string, OpRoute> = {
  add: { action: "alarms_add", accepts: ALARM_ADD },
  list: { action: "alarms_list", accepts: [] },
  update: { action: "alarms_update", accepts: ["alarm", ...ALARM_ADD] },
  remove: { action: "alarms_remove", accepts: ["alarm"] },
  history: { action: "alarms_history", accepts: ["limit", "missed_only"] },
  cancel_by_task: { action: "alarms_cancel_by_task", accepts: ["taskId"] },
};

const TODO_OPS: Record<string, OpRoute> = {
  get: { action: "todo_get", accepts: ["include_done"] },
  add: { action: "todo_add", accepts: ["items", "after"] },
  update: { action: "todo_update", accepts: ["id", "text", "body", "tier", "urgent", "important", "revisitOn"] },
  annotate: { action: "todo_annotate", accepts: ["id", "text", "kind", "source"] },
  done: { action: "todo_done", accepts: ["id", "evidence", "undo"] },
  remove: { action: "todo_remove", accepts: ["id"] },
  remind: { action: "todo_remind", accepts: ["at", "lines", "label"] },
  unremind: { action: "todo_unremind", accepts: ["reminderId"] },
  ask: { action: "todo_ask", accepts: ["text", "lineId"] },
  changes: { action: "todo_changes", accepts: ["cursor"] },
  summary: { action: "todo_summary", accepts: ["day"] },
};

const str = (description: string) => ({ type: "string", description });
const strOrNull = (description: string) => ({ type: ["string", "null"], description });
const num = (description: string) => ({ type: "number", description });
const bool = (description: string) => ({ type: "boolean", description });

const ALARMS_SCHEMA = {
  type: "object",
  required: ["op"],
  properties: {
    op: { type: "string", enum: Object.keys(ALARM_OPS), description: "What to do: add, list, update, remove, history or cancel_by_task." },
    alarm: str("The alarm to update or remove: its id, or its label."),
    time: str('Wall-clock time "HH:MM" (24 h) the alarm rings at.'),
    date: strOrNull('Date "YYYY-MM-DD" for a one-off alarm; today or tomorrow when left out.'),
    in_hours: num("Ring this many hours from now (instead of time)."),
    in_minutes: num("Ring this many minutes from now (instead of time)."),
    label: str("What the alarm is for, shown when it rings."),
    recurrence: {
      description: 'Repeat rule: "once", "daily", or { type: "weekly", days: [0-6] } (0 = Sunday).',
      oneOf: [
        { type: "string", enum: ["once", "daily"] },
        {
          type: "object",
          required: ["type"],
          properties: {
            type: { type: "string", enum: ["once", "daily", "weekly"] },
            days: { type: "array", items: { type: "integer", minimum: 0, maximum: 6 } },
          },
        },
      ],
    },
    level: { type: "string", enum: ["soft", "loud", "blocking", "omega"], description: "How insistent the alarm is." },
    loud: bool("Ring with sound even when the level would not."),
    sound: str("Sound name to ring with."),
    pre_alarm_minutes: { type: ["number", "null"], description: "Minutes before the alarm for a heads-up notice." },
    taskId: strOrNull('Task this alarm belongs to ("tasks:<id>").'),
    limit: { type: "integer", minimum: 1, description: "How many history entries to return." },
    missed_only: bool("History: only the alarms that were missed."),
  },
};

const TODO_SCHEMA = {
  type: "object",
  required: ["op"],
  properties: {
    op: { type: "string", enum: Object.keys(TODO_OPS), description: "What to do with the to-do list; read with get first." },
    id: str("The line's stable id (from get)."),
    after: str("Add the new lines after the line of this id."),
    text: str("The line's text, verbatim as the user said it; for annotate, the note; for ask, the question."),
    source: str("Where an annotation comes from."),
    evidence: str("Why the user's own line is done (required to mark it done)."),
    reminderId: str("The reminder to remove."),
    lineId: str("The line a question is about."),
    day: str('Day "YYYY-MM-DD" to summarise.'),
    items: { type: "array", items: { type: "object", required: ["text"], properties: { text: { type: "string" } } }, description: "Lines to add." },
    body: strOrNull("Details under the line; null clears them."),
    revisitOn: strOrNull('Date "YYYY-MM-DD" a later line comes back on.'),
    tier: { type: "string", enum: ["now", "today", "later"], description: "When the line is for." },
    kind: { type: "string", enum: ["question", "verified"], description: "What kind of annotation." },
    urgent: bool("Mark as urgent."),
    important: bool("Mark as important."),
    undo: bool("Undo a done mark."),
    include_done: bool("Also list the lines already done."),
    at: { type: ["string", "number"], description: "When to remind: a time, a date-time, or epoch milliseconds." },
    lines: { type: "array", items: { type: "string" }, description: "Ids of the lines a reminder is about." },
    label: str("The reminder's label."),
    cursor: { type: "integer", description: "Changes since this cursor (from an earlier answer)." },
  },
};

function makeOpTool(name: string, widgetId: string, ops: Record<string, OpRoute>, description: string, schema: object, deps: BridgeToolDeps): AgentTool {
  const names = Object.keys(ops);
  return {
    name,
    description,
    inputSchema: schema as Record<string, unknown>,
    handler: async (args) => {
      const op = text(args.op);
      if (op === "") throw new Error(`'op' is required for ${name}. One of: ${names.join(", ")}.`);
      const route = ops[op];
      if (route === undefined || !Object.prototype.hasOwnProperty.call(ops, op)) {
        const suggestion = suggestName(op, names);
        throw new Error(`Unknown op "${op}" for ${name}.${suggestion !== null ? ` Did you mean "${suggestion}"?` : ""} One of: ${names.join(", ")}.`);
      }
      const { op: _op, ...rest } = args;
      const refused = Object.keys(rest).filter((key) => !route.accepts.includes(key));
      if (refused.length > 0) {
        const suggestion = refused.length === 1 ? suggestName(refused[0]!, route.accepts) : null;
        throw new Error(
          `${name} op "${op}" does not take ${refused.map((key) => `'${key}'`).join(", ")}.${suggestion !== null ? ` Did you mean '${suggestion}'?` : ""} Arguments for this op: ${route.accepts.length > 0 ? route.accepts.join(", ") : "(none)"}.`,
        );
      }
      const widget = (await deps.agentModules()).find((candidate) => candidate.id === widgetId);
      const action = widget?.actions.find((candidate) => candidate.name === route.action);
      if (action === undefined)
        throw new Error(
          `The "${widgetId}" widget is not available to the agent right now — it is disabled in Trovane, or hidden from the agent in Settings → Agente. Ask the user to turn it back on; nothing was changed.`,
        );
      return action.handler(rest);
    },
  };
}

const CATALOG_DESCRIPTION =
  "Discover what this Trovane can do. Without arguments: lists every available widget and its actions (names + a ONE-LINE summary of each), plus a `hint` when more widgets can still be installed. With { widget: \"<id>\" }: that widget's actions with their FULL description and their argument schemas — always call it this way before running an action, the summary in the list is for picking one, not for calling it. Call this first, then execute with trovane_call. A widget missing from this list is not necessarily unavailable: the Trovane has an installable widget catalog — search it with shell_catalog_list before telling the user something doesn't exist.";

const CALL_DESCRIPTION =
  'Execute a Trovane widget action by the name trovane_catalog listed, e.g. { action: "tasks_add", args: { text: "buy milk" } }. If two widgets expose the same action name (the catalog marks those "ambiguous": true), add { widget: "<id>" } to pick one. Returns the action\'s result, or an error message explaining what to fix.';

const MY_DAY_DESCRIPTION =
  'Call this first when the user asks about their day ("Mi día", "my day", planning it, what\'s left): it explains how this Trovane keeps a day on the to-do list. It creates and changes nothing.';

async function optionalInfo(deps: BridgeToolDeps): Promise<InstallableInfo | undefined> {
  try {
    return await deps.installableWidgets();
  } catch {
    return undefined;
  }
}

export function bridgeTools(deps: BridgeToolDeps): AgentTool[] {
  const catalog: AgentTool = {
    name: "trovane_catalog",
    description: CATALOG_DESCRIPTION,
    inputSchema: {
      type: "object",
      properties: { widget: { type: "string", description: 'Widget id (e.g. "tasks") to get full argument schemas for.' } },
    },
    handler: async (args) => {
      const modules = await deps.agentModules();
      const info = await optionalInfo(deps);
      const ambiguous = ambiguousNames(modules);
      const flag = (name: string) => (ambiguous.has(name) ? { ambiguous: true } : {});
      const wanted = text(args.widget);
      if (wanted === "") {
        const hint = catalogHint(info);
        return {
          widgets: modules.map((widget) => ({
            widget: widget.id,
            name: widget.name,
            actions: widget.actions.map((action) => ({ name: action.name, description: summarizeDescription(action.description), ...flag(action.name) })),
          })),
          ...(hint !== null ? { hint } : {}),
        };
      }
      const widget = modules.find((candidate) => candidate.id === wanted);
      if (widget === undefined)
        throw new Error(
          unknownWidgetMessage(
            wanted,
            modules.map((m) => m.id),
            info,
          ),
        );
      return {
        widget: widget.id,
        name: widget.name,
        actions: widget.actions.map((action) => ({
          name: action.name,
          description: action.description,
          inputSchema: action.inputSchema,
          ...(action.outputSchema !== undefined ? { outputSchema: action.outputSchema } : {}),
          ...flag(action.name),
        })),
      };
    },
  };

  const call: AgentTool = {
    name: "trovane_call",
    description: CALL_DESCRIPTION,
    inputSchema: {
      type: "object",
      required: ["action"],
      properties: {
        action: { type: "string", description: 'Action name from trovane_catalog (e.g. "tasks_add").' },
        args: { type: "object", description: "Arguments for the action, per its inputSchema. Defaults to {}." },
        widget: {
          type: "string",
          description: 'Optional widget id to disambiguate an action name exposed by more than one widget (the catalog marks those with "ambiguous": true).',
        },
      },
    },
    handler: async (args) => {
      const extra = Object.keys(args).filter((key) => !["action", "args", "widget"].includes(key));
      if (extra.length > 0) {
        const given = Object.prototype.hasOwnProperty.call(args, "args");
        throw new Error(
          `trovane_call takes only { action, args, widget }; unknown ${extra.length > 1 ? "keys" : "key"} ${quoted(extra)}${given ? ". Move it inside args, or drop it." : ' — did you mean "args"? Put the action\'s arguments inside args: { action: "<name>", args: { ... } }.'}`,
        );
      }
      const modules = await deps.agentModules();
      const actionName = text(args.action);
      const widget = text(args.widget);
      let resolved: ReturnType<typeof resolveAgentAction>;
      try {
        resolved = resolveAgentAction(modules, actionName, widget === "" ? null : widget, undefined);
      } catch {
        resolved = resolveAgentAction(modules, actionName, widget === "" ? null : widget, await optionalInfo(deps));
      }
      const input = isRecord(args.args) ? args.args : {};
      const properties = resolved.action.inputSchema.properties;
      if (isRecord(properties)) {
        const legacy = (resolved.action as AgentAction & { legacyArgNames?: readonly string[] }).legacyArgNames ?? [];
        const valid = [...Object.keys(properties), ...legacy];
        const refused = Object.keys(input).filter((key) => !valid.includes(key));
        if (refused.length > 0) throw new Error(unknownArgsMessage(resolved.action.name, refused, valid));
      }
      return resolved.action.handler(input);
    },
  };

  const myDay: AgentTool = {
    name: "my_day",
    description: MY_DAY_DESCRIPTION,
    inputSchema: { type: "object", properties: {} },
    handler: async () => {
      const shell = (await deps.agentModules()).find((widget) => widget.id === "shell");
      const action = shell?.actions.find((candidate) => candidate.name === "my_day");
      if (action === undefined) throw new Error("my_day is not available in this window yet; try again in a moment.");
      return action.handler({});
    },
  };

  return [
    makeOpTool(
      "alarms",
      "alarms",
      ALARM_OPS,
      "Alarms: events that ring at a wall-clock time and fire even with Trovane closed. Ops: add (time or in_hours/in_minutes, date, label, recurrence, level, loud, sound, pre_alarm_minutes, taskId), list, update (alarm plus the arguments of add), remove (alarm), history (limit, missed_only), cancel_by_task (taskId). An argument an op does not take is an error. An alarm is one interruption: a banner by the tray icon, the system notification only as a fallback. For tasks with a time use tasks_add, for count-downs countdown_add, for timers under a minute timer_start. This is the fast path to the same actions trovane_catalog lists.",
      ALARMS_SCHEMA,
      deps,
    ),
    makeOpTool(
      "todo",
      "todo",
      TODO_OPS,
      'The user\'s live to-do list, worked line by line with stable ids. Read it with op "get" first. The user\'s own lines stay as written: the agent cannot edit or remove them, it adds notes with "annotate". Lines are added verbatim and only after the user agrees. "done" on the user\'s line needs "evidence". At most three open questions. Ops: get (include_done), add (items, after), update (id, text, body, tier, urgent, important, revisitOn), annotate (id, text, kind, source), done (id, evidence, undo), remove (id), remind (at, lines, label), unremind (reminderId), ask (text, lineId), changes (cursor), summary (day).',
      TODO_SCHEMA,
      deps,
    ),
    myDay,
    catalog,
    call,
  ];
}

export const publishedTools = (tools: readonly AgentTool[]) => tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema }));
