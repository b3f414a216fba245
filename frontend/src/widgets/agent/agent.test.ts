import { describe, expect, it, vi } from "vitest";
import { createTranslator, loadFrameTables } from "../../i18n";
import { builtinModules } from "../builtins";
import { widgetFolders } from "../folder";
import type { AgentAction, WidgetModule } from "../types";
import {
  agentActionProblems,
  agentToolSources,
  AgentRegistry,
  callWidget,
  CALL_WIDGET_REQUEST,
  CALL_WIDGET_RESPONSE,
  CALL_WIDGET_TIMEOUT_MS,
  createWidgetCalls,
  installWidgetCalls,
  moduleStatusOf,
  normalizeScopedRef,
  optionalBool,
  parseScopedRef,
  requireText,
  translatedMissingArguments,
  type WidgetCallDeps,
} from "../agent";

const Nothing = () => null;
const mod = (id: string, extra: Partial<WidgetModule> = {}): WidgetModule => ({ id, name: id, icon: Nothing, category: "focus", Component: Nothing, ...extra });

const action = (name: string, handler: AgentAction["handler"], required: string[] = [], properties: Record<string, unknown> = {}): AgentAction => ({
  name,
  description: `Does ${name}.`,
  inputSchema: { type: "object", properties: { ...Object.fromEntries(required.map((r) => [r, { type: "string" }])), ...properties }, required },
  handler,
});

describe("argument checks", () => {
  it.each([
    [undefined, {}, "Missing 'title' argument."],
    [null, { hint: "the alarm's label" }, "Missing 'title' argument (the alarm's label)."],
    ["   ", {}, "'title' is empty: it arrived as whitespace only. Send actual content."],
    ["", { trim: false }, "'title' is empty. Send actual content."],
    ["\t", { hint: "HH:MM" }, "'title' is empty (HH:MM): it arrived as whitespace only. Send actual content."],
  ])("requireText(%j, %j) fails with its message", (value, options, message) => {
    expect(() => requireText(value, "title", options)).toThrow(new Error(message));
  });

  it.each([
    ["  milk ", {}, "milk"],
    [" milk ", { trim: false }, " milk "],
    [42, {}, "42"],
  ])("requireText(%j, %j) answers %j", (value, options, text) => {
    expect(requireText(value, "title", options)).toBe(text);
  });

  it.each([
    [undefined, null],
    [null, null],
    [true, true],
    [false, false],
    ["TRUE ", true],
    [" false", false],
  ])("optionalBool(%j) is %j", (value, expected) => {
    expect(optionalBool(value, "installed")).toBe(expected);
  });

  it.each([
    [1, "'installed' must be true or false, got 1."],
    ["yes", `'installed' must be true or false, got "yes".`],
    [[], "'installed' must be true or false, got []."],
  ])("optionalBool(%j) fails", (value, message) => {
    expect(() => optionalBool(value, "installed")).toThrow(new Error(message));
  });
});

describe("widget-scoped references", () => {
  it.each([
    ["tasks:t1", { widgetId: "tasks", id: "t1" }],
    ["tasks:a:b", { widgetId: "tasks", id: "a:b" }],
    [":t1", null],
    ["tasks:", null],
    ["tasks", null],
  ])("parseScopedRef(%j)", (text, parsed) => {
    expect(parseScopedRef(text)).toEqual(parsed);
  });

  it.each([
    ["  tasks :  t1  ", "tasks", "tasks:t1"],
    ["tasks:t 1", "tasks", null],
    [":t1", undefined, null],
    ["alarms:a1", "tasks", null],
    ["tasks:t\u00071", undefined, null],
    [42, undefined, null],
    ["alarms:a1", undefined, "alarms:a1"],
  ])("normalizeScopedRef(%j, %j) is %j", (value, expected, result) => {
    expect(normalizeScopedRef(value, expected)).toBe(result);
  });
});

describe("action contract", () => {
  it("finds what an assistant could not use", () => {
    const bad: AgentAction[] = [
      action("Tasks-Add", async () => null),
      action("tasks_add", async () => null),
      action("tasks_add", async () => null),
      { ...action("tasks_list", async () => null), inputSchema: { type: "object", properties: {}, required: ["day"] } },
      { ...action("tasks_done", async () => null), description: " " },
    ];
    expect(agentActionProblems(bad)).toEqual([
      '"Tasks-Add": the name is not snake_case with a verb',
      '"tasks_add": the name is listed twice',
      '"tasks_list": required "day" is not a property',
      '"tasks_done": no description',
    ]);
  });

  it("holds for every built-in widget's actions, with this window's widget folders", async () => {
    // Every index.ts one folder down is read as a widget folder.
    const folders = widgetFolders();
    for (const folder of folders) expect(typeof folder?.id).toBe("string");
    const modules = builtinModules(() => undefined, folders);
    await Promise.all(modules.map((module) => module.ensureLoaded?.()));
    for (const module of modules) {
      expect(module.ensureLoaded, module.id).toBeUndefined();
      expect({ id: module.id, problems: agentActionProblems(module.agentActions ?? []) }).toEqual({ id: module.id, problems: [] });
    }
    expect(modules.filter((module) => (module.agentActions ?? []).length > 0).length).toBeGreaterThan(10);
  });

  it("refuses a pseudo-widget with a broken list and replaces one registered again", () => {
    const registry = new AgentRegistry();
    expect(() => registry.registerPseudoWidget({ id: "shell", name: "Shell", actions: [action("Bad", async () => null)] })).toThrow(/agent actions of "shell"/);
    registry.registerPseudoWidget({ id: "shell", name: "Shell", actions: [] });
    const stop = registry.registerPseudoWidget({ id: "shell", name: "Shell 2", actions: [] });
    expect(registry.pseudoWidgets().map((w) => w.name)).toEqual(["Shell 2"]);
    stop();
    expect(registry.pseudoWidgets()).toEqual([]);
  });

  it("lists the pseudo-widgets, then enabled widgets with actions the user did not hide", () => {
    const act = [action("w_run", async () => null)];
    const modules = [
      mod("plain", { agentActions: act }),
      mod("hidden", { agentActions: act }),
      mod("off", { agentActions: act }),
      mod("optin", { agentActions: act, mcp: "disabled" }),
      mod("chosen", { agentActions: act, mcp: "disabled" }),
      mod("never", { agentActions: act, mcp: "blocked" }),
      mod("none", { agentActions: [] }),
    ];
    const sources = agentToolSources([{ id: "shell", name: "Trovane shell", actions: act }], modules, ["off"], {
      mcpDisabledModules: ["hidden"],
      mcpEnabledModules: ["chosen", "never"],
    });
    expect(sources.map((s) => s.id)).toEqual(["shell", "plain", "chosen"]);
  });
});

describe("module status", () => {
  it.each([
    ["ghost", { id: "ghost", installed: false, enabled: false, stance: "enabled", actions: [], pendingLoad: false }],
    ["alarms", { id: "alarms", installed: true, enabled: true, stance: "enabled", actions: ["alarms_add"], pendingLoad: false }],
    ["api", { id: "api", installed: true, enabled: false, stance: "disabled", actions: [], pendingLoad: false }],
    ["plug", { id: "plug", installed: true, enabled: true, stance: "enabled", actions: [], pendingLoad: true }],
  ])("of %s", (id, status) => {
    const modules = [
      mod("alarms", { agentActions: [action("alarms_add", async () => null)] }),
      mod("api", { mcp: "disabled", agentActions: [] }),
      mod("plug", { declaredHooks: ["agentActions"] }),
    ];
    expect(moduleStatusOf(modules, ["api"], id)).toEqual(status);
  });
});

// Windows sharing one event bus; timers fire only when the test says so.
function windows() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const sent: { event: string; payload: unknown }[] = [];
  const timers: (() => void)[] = [];
  const warnings: string[] = [];
  let failEmit: string | null = null;
  let failListen: string | null = null;
  const listenCounts = () => Object.fromEntries([...handlers].map(([event, set]) => [event, set.size]));
  const deps = (label: string, modules: WidgetModule[], extra: Partial<WidgetCallDeps> = {}): WidgetCallDeps => ({
    modules: () => modules,
    disabledModules: () => ["off"],
    label: () => label,
    privateSession: () => false,
    listen: async <T>(event: string, handler: (payload: T) => void) => {
      if (failListen !== null && event === CALL_WIDGET_RESPONSE) throw new Error(failListen);
      const wrapped = handler as (payload: unknown) => void;
      const set = handlers.get(event) ?? new Set();
      set.add(wrapped);
      handlers.set(event, set);
      return () => void set.delete(wrapped);
    },
    emit: async (event, payload) => {
      if (failEmit !== null) throw new Error(failEmit);
      sent.push({ event, payload });
      for (const handler of [...(handlers.get(event) ?? [])]) queueMicrotask(() => handler(structuredClone(payload)));
    },
    startTimer: (run) => {
      timers.push(run);
      return () => void timers.splice(timers.indexOf(run), 1);
    },
    warn: (message) => warnings.push(message),
    ...extra,
  });
  return {
    deps,
    sent,
    timers,
    warnings,
    listenCounts,
    failEmit: (text: string | null) => void (failEmit = text),
    failListen: (text: string | null) => void (failListen = text),
  };
}

const alarms = () =>
  mod("alarms", {
    agentActions: [
      action("alarms_add", async (input) => ({ booked: input.label }), ["time", "label"]),
      action("alarms_quiet", async () => undefined, [], { day: { type: "string" } }),
      action(
        "alarms_fail",
        async () => {
          throw new Error("No alarm at 25:00.");
        },
        [],
      ),
      action(
        "alarms_mute",
        async () => {
          throw "";
        },
        [],
      ),
    ],
  });

const modules = () => [alarms(), mod("off", { agentActions: [action("off_run", async () => null)] })];

const failure = async (promise: Promise<unknown>) => {
  try {
    await promise;
  } catch (error) {
    return { name: (error as Error).name, kind: (error as { kind: string }).kind, message: (error as Error).message };
  }
  throw new Error("the call did not fail");
};

describe("callWidget in the popover", () => {
  it.each([
    ["ghost", "x_run", {}, "not-installed", 'callWidget: no hay ningún widget instalado con id "ghost"'],
    ["off", "off_run", {}, "disabled", 'callWidget: el widget "off" está deshabilitado'],
    ["alarms", "alarms_snooze", {}, "action-not-found", 'callWidget: el widget "alarms" no expone la acción "alarms_snooze"'],
    ["alarms", "alarms_add", { label: "x" }, "invalid-input", "callWidget: alarms.alarms_add — faltan argumentos: time"],
    ["alarms", "alarms_add", {}, "invalid-input", "callWidget: alarms.alarms_add — faltan argumentos: time, label"],
    ["alarms", "alarms_fail", {}, "handler-error", "No alarm at 25:00."],
    ["alarms", "alarms_mute", {}, "handler-error", "callWidget: alarms.alarms_mute falló"],
  ])("%s.%s with %j fails as %s", async (target, name, input, kind, message) => {
    const calls = createWidgetCalls(windows().deps("main", modules()));
    expect(await failure(calls.callWidget(target, name, input))).toEqual({ name: "CallWidgetError", kind, message });
  });

  it.each([
    ["en", "callWidget: calc.calc_eval — missing arguments: expression"],
    ["es", "callWidget: calc.calc_eval — faltan argumentos: expression"],
  ] as const)("refuses a call without its required arguments in the interface's language (%s)", async (code, message) => {
    await loadFrameTables(code);
    const { t } = createTranslator(code, false);
    const calc = mod("calc", { agentActions: [action("calc_eval", async () => 4, ["expression"])] });
    const calls = createWidgetCalls({
      ...windows().deps("main", [calc]),
      missingArgumentsText: (id, name, missing) => translatedMissingArguments(t, id, name, missing),
    });
    expect(await failure(calls.callWidget("calc", "calc_eval", {}))).toEqual({ name: "CallWidgetError", kind: "invalid-input", message });
  });

  it("goes through the window's installed channel: refused before the boot installs it, then made with what was installed", async () => {
    expect(await failure(callWidget("alarms", "alarms_quiet"))).toMatchObject({ kind: "unreachable" });
    installWidgetCalls(windows().deps("main", modules()));
    expect(await callWidget("alarms", "alarms_add", { time: "07:00", label: "gym" })).toEqual({ booked: "gym" });
    installWidgetCalls(windows().deps("main", [alarms()]));
    expect(await failure(callWidget("off", "off_run"))).toMatchObject({ kind: "not-installed" });
  });

  it("answers the handler's result, null for nothing", async () => {
    const calls = createWidgetCalls(windows().deps("", modules()));
    expect(await calls.callWidget("alarms", "alarms_add", { time: "07:00", label: "gym" })).toEqual({ booked: "gym" });
    expect(await calls.callWidget("alarms", "alarms_quiet")).toBeNull();
  });

  it("refuses in a private session without sending anything", async () => {
    const bus = windows();
    const calls = createWidgetCalls(bus.deps("private-todo", modules(), { privateSession: () => true }));
    expect(await failure(calls.callWidget("alarms", "alarms_quiet"))).toEqual({
      name: "CallWidgetError",
      kind: "private-session",
      message: 'callWidget: el canal está cerrado en una sesión privada (destino "alarms")',
    });
    expect(bus.sent).toEqual([]);
  });

  it("loads a plugin that declares agent actions before looking for them", async () => {
    const plugin = mod("weather", { declaredHooks: ["agentActions"] });
    plugin.ensureLoaded = async () => {
      plugin.agentActions = [action("weather_get", async () => "sunny")];
      delete plugin.ensureLoaded;
    };
    const calls = createWidgetCalls(windows().deps("main", [plugin]));
    expect(await calls.callWidget("weather", "weather_get")).toBe("sunny");
  });

  it("leaves the plugins to the plugin host's loader and loads the built-ins that remain", async () => {
    const order: string[] = [];
    const plugin = mod("weather", { declaredHooks: ["agentActions"] });
    plugin.ensureLoaded = async () => void order.push("weather by the call layer");
    const builtin = mod("tasks", { declaredHooks: ["agentActions"] });
    builtin.ensureLoaded = async () => {
      order.push("tasks");
      builtin.agentActions = [action("tasks_list", async () => [])];
    };
    const loadPluginActions = async () => {
      order.push("plugins");
      return ["weather"];
    };
    const calls = createWidgetCalls(windows().deps("main", [plugin, builtin], { loadPluginActions }));
    expect(await calls.moduleStatus("weather")).toMatchObject({ installed: true, pendingLoad: true });
    expect(order).toEqual(["plugins", "tasks"]);
  });

  it.each([
    ["alarms", "alarms_quiet", "day", true],
    ["alarms", "alarms_quiet", "night", false],
    ["alarms", "alarms_snooze", "day", false],
    ["off", "off_run", "x", false],
    ["ghost", "x_run", "x", false],
  ])("actionAcceptsInput(%s, %s, %s) is %s", async (id, name, property, accepts) => {
    const calls = createWidgetCalls(windows().deps("main", modules()));
    expect(await calls.actionAcceptsInput(id, name, property)).toBe(accepts);
  });
});

describe("callWidget from another window", () => {
  it("is answered by the popover through the two events, errors keeping their kind", async () => {
    const bus = windows();
    createWidgetCalls(bus.deps("main", modules())).serveWidgetCalls();
    const detached = createWidgetCalls(bus.deps("detached-todo", []));
    const [ok, bad] = await Promise.all([
      detached.callWidget("alarms", "alarms_add", { time: "07:00", label: "gym" }),
      failure(detached.callWidget("alarms", "alarms_add", { label: "x" })),
    ]);
    expect(ok).toEqual({ booked: "gym" });
    expect(bad).toEqual({ name: "CallWidgetError", kind: "invalid-input", message: "callWidget: alarms.alarms_add — faltan argumentos: time" });
    expect(bus.sent.filter((s) => s.event === CALL_WIDGET_REQUEST).map((s) => (s.payload as { reqId: string }).reqId)).toEqual([
      "detached-todo:1",
      "detached-todo:2",
    ]);
    expect(bus.listenCounts()[CALL_WIDGET_RESPONSE]).toBe(0);
    expect(bus.timers).toEqual([]);
  });

  it("fails as unreachable when no answer comes, and ignores other calls' answers", async () => {
    const bus = windows();
    const detached = createWidgetCalls(bus.deps("detached-todo", []));
    const call = failure(detached.callWidget("alarms", "alarms_quiet"));
    await vi.waitFor(() => expect(bus.sent).toHaveLength(1));
    await bus.deps("main", []).emit(CALL_WIDGET_RESPONSE, { reqId: "detached-todo:99", ok: true, result: 1 });
    expect(bus.timers).toHaveLength(1);
    bus.timers[0]!();
    expect(await call).toEqual({
      name: "CallWidgetError",
      kind: "unreachable",
      message: "callWidget: la ventana principal no respondió el pedido a alarms.alarms_quiet",
    });
    expect(bus.listenCounts()[CALL_WIDGET_RESPONSE]).toBe(0);
    expect(CALL_WIDGET_TIMEOUT_MS).toBe(60_000);
  });

  it.each([
    ["listen", "socket closed", "callWidget: no se pudo escuchar la respuesta (socket closed)"],
    ["emit", "bridge gone", "callWidget: no se pudo enviar el pedido (bridge gone)"],
  ])("fails as unreachable when it cannot %s", async (what, error, message) => {
    const bus = windows();
    if (what === "listen") bus.failListen(error);
    else bus.failEmit(error);
    const detached = createWidgetCalls(bus.deps("detached-todo", []));
    expect(await failure(detached.callWidget("alarms", "alarms_quiet"))).toEqual({ name: "CallWidgetError", kind: "unreachable", message });
    expect(bus.timers).toEqual([]);
  });

  it.each([
    [{ ok: false }, "handler-error", "callWidget: alarms.alarms_quiet falló"],
    [{ ok: false, errorKind: "disabled" }, "disabled", 'callWidget: el widget "alarms" está deshabilitado'],
    [{ ok: false, errorKind: "bogus", errorMessage: "boom" }, "handler-error", "boom"],
  ])("reads a failed answer %j", async (answer, kind, message) => {
    const bus = windows();
    const detached = createWidgetCalls(bus.deps("detached-todo", []));
    const call = failure(detached.callWidget("alarms", "alarms_quiet"));
    await vi.waitFor(() => expect(bus.sent).toHaveLength(1));
    await bus.deps("main", []).emit(CALL_WIDGET_RESPONSE, { reqId: "detached-todo:1", ...answer });
    expect(await call).toEqual({ name: "CallWidgetError", kind, message });
  });

  it("logs an answer the popover could not send", async () => {
    const bus = windows();
    const main = bus.deps("main", modules(), { emit: () => Promise.reject(new Error("bridge gone")) });
    createWidgetCalls(main).serveWidgetCalls();
    await bus.deps("detached-todo", []).emit(CALL_WIDGET_REQUEST, { reqId: "detached-todo:1", targetId: "alarms", action: "alarms_quiet" });
    await vi.waitFor(() => expect(bus.warnings).toEqual(["no se pudo responder alarms.alarms_quiet: bridge gone"]));
  });
});
