import { MCP_TOKEN_KEY, mcpActionResult, mcpSetEnabled, mcpSetTools } from "../../commands/assistant";
import { deviceSecretGet, deviceSecretSet } from "../../commands/config";
import { isDevBuild } from "../../commands/shell";
import { listen } from "../../host";
import { moduleLogger } from "../../log";
import { deviceStore } from "../../records";
import { registry } from "../../widgets";
import { agentRegistry, agentToolSources, moduleStatus } from "../../widgets/agent";
import { layoutStore } from "../stores";
import { startAgentBridge, type AgentActionEvent } from "./bridge";
import { installableSummary } from "./actions";
import { bridgeTools, type InstallableInfo } from "./bridge-tools";
import { liveShellActionDeps } from "./live";

const log = moduleLogger("mcp");

async function agentModules() {
  // Loads the plugins whose manifests promise actions before they are listed.
  await moduleStatus("").catch(() => undefined);
  const layout = layoutStore().get();
  const disabled = Array.isArray(layout.disabledModules) ? layout.disabledModules : [];
  const sources = agentToolSources(agentRegistry.pseudoWidgets(), registry.getAvailable(), disabled, deviceStore().get());
  const owners = new Map<string, string>();
  for (const widget of sources) {
    for (const action of widget.actions) {
      const owner = owners.get(action.name);
      if (owner === undefined) owners.set(action.name, widget.id);
      else if (owner !== widget.id)
        console.warn(`agent action ${action.name}: exposed by ${owner} and ${widget.id}; call trovane_call with widget "${widget.id}" for the second`);
    }
  }
  return sources;
}

// The catalog's widgets not installed yet, for the bridge's hints.
const installableWidgets = (): Promise<InstallableInfo> => {
  const deps = liveShellActionDeps();
  return installableSummary({ catalog: deps.catalog, modules: deps.modules });
};

export function startAgentBridgeHere(): () => void {
  return startAgentBridge({
    isDevBuild: () => isDevBuild(),
    device: deviceStore(),
    subscribeOthers: (listener) => {
      const stops = [layoutStore().subscribe(listener), registry.subscribe(listener)];
      return () => stops.forEach((stop) => stop());
    },
    token: { get: () => deviceSecretGet(MCP_TOKEN_KEY), set: (value) => deviceSecretSet(MCP_TOKEN_KEY, value) },
    tools: () => bridgeTools({ agentModules, installableWidgets }),
    setEnabled: mcpSetEnabled,
    setTools: mcpSetTools,
    actionResult: mcpActionResult,
    listenAgentActions: async (handler) => {
      const stop = await listen<AgentActionEvent>("agent-action", (record) => handler(record.payload));
      return () => void stop().catch(() => undefined);
    },
    now: () => Date.now(),
    startTimer: (run, ms) => {
      const id = setTimeout(run, ms);
      return () => clearTimeout(id);
    },
    warn: (message) => log.warn(message),
  });
}
