import { clipboardWriteConcealed } from "../../../commands/clipboard";
import { isDevBuild } from "../../../commands/shell";
import { deviceSecretGet, deviceSecretSet } from "../../../commands/config";
import { homeDir } from "../../../host";
import { moduleLogger } from "../../../log";
import { deviceStore } from "../../../records";
import { registry, useRegistry } from "../../../widgets";
import type { AgentSettingsDeps } from "./deps";
import { newAgentToken } from "./model";

// The token belongs to this machine, not to a profile.
export const AGENT_TOKEN_KEY = "mcp.agent-token";

const clientLog = moduleLogger("mcp-clients");

export function liveAgentSettingsDeps(): AgentSettingsDeps {
  return {
    device: deviceStore(),
    useModules: () => useRegistry(registry),
    token: { get: () => deviceSecretGet(AGENT_TOKEN_KEY), set: (token) => deviceSecretSet(AGENT_TOKEN_KEY, token) },
    newToken: () => newAgentToken(),
    isDevBuild: () => isDevBuild(),
    homeDir: () => homeDir(),
    // FIXME: the local agent server (mcp_running, mcp_client_config_read,
    // mcp_client_config_write) is not in this build; the section shows it as
    // not available until it is.
    server: null,
    copyConcealed: (text) => clipboardWriteConcealed(text),
    logClientFailure: (message) => clientLog.warn(message),
  };
}
