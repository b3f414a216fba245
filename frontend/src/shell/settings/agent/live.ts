import { clipboardWriteConcealed } from "../../../commands/clipboard";
import { MCP_TOKEN_KEY, mcpClientConfigRead, mcpClientConfigWrite, mcpRunning } from "../../../commands/assistant";
import { isDevBuild } from "../../../commands/shell";
import { deviceSecretGet, deviceSecretSet } from "../../../commands/config";
import { homeDir } from "../../../host";
import { moduleLogger } from "../../../log";
import { deviceStore } from "../../../records";
import { registry, useRegistry } from "../../../widgets";
import type { AgentSettingsDeps } from "./deps";
import { newAgentToken } from "./model";

const clientLog = moduleLogger("mcp-clients");

export function liveAgentSettingsDeps(): AgentSettingsDeps {
  const device = deviceStore();
  return {
    device,
    useModules: () => useRegistry(registry),
    token: {
      get: () => deviceSecretGet(MCP_TOKEN_KEY),
      // Every window's bridge reads the token again when the revision moves.
      set: async (token) => {
        await deviceSecretSet(MCP_TOKEN_KEY, token);
        await device.mutate((current) => ({ ...current, mcpTokenRev: (typeof current.mcpTokenRev === "number" ? current.mcpTokenRev : 0) + 1 }));
      },
    },
    newToken: () => newAgentToken(),
    isDevBuild: () => isDevBuild(),
    homeDir: () => homeDir(),
    server: {
      running: () => mcpRunning(),
      clientFolderExists: (file) => mcpClientConfigRead(file, true).then((answer) => answer.dirExists),
      clientConfigWrite: (file, token) => mcpClientConfigWrite(file, token),
    },
    copyConcealed: (text) => clipboardWriteConcealed(text),
    logClientFailure: (message) => clientLog.warn(message),
  };
}
