import { describe, expect, it } from "vitest";
import type { AgentWidget } from "../../widgets/agent/registry";
import type { AgentAction } from "../../widgets/types";
import { bridgeTools, suggestName, summarizeDescription, unknownArgsMessage, type InstallableInfo } from "./bridge-tools";

const action = (name: string, properties: Record<string, unknown> = {}, run: AgentAction["handler"] = async (input) => ({ name, input })): AgentAction => ({
  name,
  description: `Runs ${name}. More details follow here.`,
  inputSchema: { type: "object", properties },
  handler: run,
});

const MODULES: AgentWidget[] = [
  { id: "shell", name: "Trovane shell", actions: [action("shell_list_spaces"), action("my_day")] },
  { id: "tasks", name: "Tasks", actions: [action("tasks_add", { text: { type: "string" } }), action("shared_run")] },
  { id: "todo", name: "To-do", actions: [action("todo_get", { include_done: { type: "boolean" } }), action("shared_run")] },
  { id: "alarms", name: "Alarms", actions: [action("alarms_add", { time: { type: "string" } })] },
];

function tools(info?: InstallableInfo) {
  const list = bridgeTools({
    agentModules: async () => MODULES,
    installableWidgets: async () => {
      if (info === undefined) throw new Error("no catalog");
      return info;
    },
  });
  return (name: string, args: Record<string, unknown>) => list.find((tool) => tool.name === name)!.handler(args);
}

describe("names and summaries", () => {
  it.each([
    ["Add", ["add", "list"], "add"],
    ["txt", ["text"], "text"],
    ["in-hours", ["in_hours"], "in_hours"],
    ["ad", ["add"], null],
    ["remvoe", ["remove", "list"], "remove"],
    ["zzzzzz", ["remove"], null],
  ])("suggests for %s", (input, candidates, suggestion) => {
    expect(suggestName(input, candidates)).toBe(suggestion);
  });

  it.each([
    ["Adds a task. More text follows here.", "Adds a task."],
    ["Short one. Then a sentence that is long enough. And more.", "Short one. Then a sentence that is long enough."],
    ["Only one sentence that is long enough.", "Only one sentence that is long enough."],
    ["Use e.g. a date. Then more follows here.", "Use e.g. a date."],
    ["No end at all", "No end at all"],
  ])("summarises %j", (text, summary) => {
    expect(summarizeDescription(text)).toBe(summary);
  });

  it("cuts a long summary at a blank and marks the cut", () => {
    const summary = summarizeDescription(`${"word ".repeat(100)}end.`);
    expect(summary.endsWith("…")).toBe(true);
    expect(summary.length).toBeLessThanOrEqual(401);
    expect(summary.slice(0, -1).endsWith(" ")).toBe(false);
  });

  it("words refused arguments with suggestions", () => {
    expect(unknownArgsMessage("tasks_add", ["txt"], ["text"])).toBe('tasks_add: unknown argument "txt" — did you mean "text"?');
    expect(unknownArgsMessage("x_run", ["a"], [])).toBe('x_run takes no arguments, got "a". Call it with args: {}.');
    expect(unknownArgsMessage("tasks_add", ["qqqq", "txt"], ["text"])).toBe(
      'tasks_add: unknown arguments "qqqq", "txt". "txt" — did you mean "text"? Valid arguments: text. Nothing ran — the call was rejected instead of silently ignoring them.',
    );
  });
});

describe("the five tools", () => {
  it("lists widgets with one-line summaries, marks shared names and shows one widget in full", async () => {
    const call = tools();
    const listed = (await call("trovane_catalog", {})) as { widgets: { widget: string; actions: { name: string; ambiguous?: boolean }[] }[]; hint?: string };
    expect(listed.widgets.map((w) => w.widget)).toEqual(["shell", "tasks", "todo", "alarms"]);
    expect(listed.widgets[1]!.actions).toEqual([
      { name: "tasks_add", description: "Runs tasks_add." },
      { name: "shared_run", description: "Runs shared_run.", ambiguous: true },
    ]);
    expect(listed.hint).toBeUndefined();
    const one = (await call("trovane_catalog", { widget: "tasks" })) as { actions: { description: string; inputSchema: unknown }[] };
    expect(one.actions[0]!.description).toBe("Runs tasks_add. More details follow here.");
    await expect(call("trovane_catalog", { widget: "Tasks" })).rejects.toThrow("unknown widget: Tasks. Available: shell, tasks, todo, alarms.");
  });

  it.each([
    [
      { action: "tasks_add", args: { text: "milk" } },
      { name: "tasks_add", input: { text: "milk" } },
    ],
    [{ action: " shared_run " }, { name: "shared_run", input: {} }],
    [
      { action: "shared_run", widget: "todo", args: [1] },
      { name: "shared_run", input: {} },
    ],
  ])("runs %j", async (args, result) => {
    expect(await tools()("trovane_call", args)).toEqual(result);
  });

  it.each([
    [{ action: "tasks_add", text: "milk" }, 'trovane_call takes only { action, args, widget }; unknown key "text" — did you mean "args"?'],
    [{ action: "tasks_add", args: {}, extra: 1 }, 'trovane_call takes only { action, args, widget }; unknown key "extra". Move it inside args, or drop it.'],
    [{ action: "tasks_add", args: { txt: "milk" } }, 'tasks_add: unknown argument "txt" — did you mean "text"?'],
    [{ action: "nope_run" }, "unknown action: nope_run. Use trovane_catalog to list the available actions."],
    [{ action: "tasks_add", widget: "todo" }, "widget todo has no action tasks_add. It is exposed by: tasks."],
  ])("refuses %j", async (args, message) => {
    await expect(tools()("trovane_call", args)).rejects.toThrow(message);
  });

  it("offers an installable widget when the catalog has it", async () => {
    const info = { installable: [{ id: "weather", name: "Weather", version: "1.2.0" }], registered: ["tasks"] };
    await expect(tools(info)("trovane_call", { action: "weather_now" })).rejects.toThrow(
      'unknown action: weather_now. Use trovane_catalog to list the available actions. Its widget "weather" is NOT installed, but it IS in the catalog: "Weather" (weather v1.2.0).',
    );
  });

  it.each([
    [{}, "'op' is required for alarms. One of: add, list, update, remove, history, cancel_by_task."],
    [{ op: "Add" }, 'Unknown op "Add" for alarms. Did you mean "add"? One of: add, list, update, remove, history, cancel_by_task.'],
    [{ op: "zz" }, 'Unknown op "zz" for alarms. One of: add, list, update, remove, history, cancel_by_task.'],
    [{ op: "list", labl: "x" }, "alarms op \"list\" does not take 'labl'. Arguments for this op: (none)."],
    [{ op: "add", labl: "x" }, "alarms op \"add\" does not take 'labl'. Did you mean 'label'?"],
  ])("alarms refuses %j", async (args, message) => {
    await expect(tools()("alarms", args)).rejects.toThrow(message);
  });

  it("reaches one widget's action in one call, or says it is not available", async () => {
    expect(await tools()("alarms", { op: "add", time: "07:00" })).toEqual({ name: "alarms_add", input: { time: "07:00" } });
    expect(await tools()("todo", { op: "get" })).toEqual({ name: "todo_get", input: {} });
    await expect(tools()("todo", { op: "done", id: "1" })).rejects.toThrow('The "todo" widget is not available to the agent right now');
    expect(await tools()("my_day", {})).toEqual({ name: "my_day", input: {} });
  });
});
