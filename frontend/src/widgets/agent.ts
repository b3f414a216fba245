import { AgentRegistry } from "./agent/registry";
import { CallWidgetError, createWidgetCalls, type ModuleStatus, type WidgetCallDeps, type WidgetCalls } from "./agent/call";
import { installedWidgetCalls } from "./agent/install";

export * from "./agent/args";
export * from "./agent/call";
export { installWidgetCalls, translatedMissingArguments } from "./agent/install";
export * from "./agent/refs";
export * from "./agent/registry";

// This window's pseudo-widgets with agent actions (the shell registers here).
export const agentRegistry = new AgentRegistry();

// The boot installs the window's calls; widgets and plugins call through these.
let calls: { deps: WidgetCallDeps; calls: WidgetCalls } | null = null;

function installed(targetId: string, action: string): WidgetCalls {
  const deps = installedWidgetCalls();
  if (deps === null) throw new CallWidgetError("unreachable", targetId, action, "callWidget: no se pudo enviar el pedido (canal sin instalar)");
  if (calls?.deps !== deps) calls = { deps, calls: createWidgetCalls(deps) };
  return calls.calls;
}

export const callWidget = async (targetId: string, action: string, input: Record<string, unknown> = {}): Promise<unknown> =>
  installed(targetId, action).callWidget(targetId, action, input);

export const moduleStatus = async (id: string): Promise<ModuleStatus> => installed(id, "").moduleStatus(id);

export const actionAcceptsInput = async (id: string, action: string, property: string): Promise<boolean> =>
  installed(id, action).actionAcceptsInput(id, action, property);

export const serveWidgetCalls = (): (() => void) => installed("", "").serveWidgetCalls();
