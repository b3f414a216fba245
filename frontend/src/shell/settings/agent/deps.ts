import type { DeviceRecord } from "../../../records";
import type { StoreHandle } from "../../../store";
import type { WidgetModule } from "../../../widgets/types";

// What the agent section needs from outside; the live set is in live.ts.

export interface ClientConfig {
  // The file's path with "~" and "%APPDATA%" expanded.
  path: string;
  // Empty when the file does not exist.
  text: string;
}

// The local agent server's commands and its client files.
export interface AgentServerCommands {
  running(): Promise<boolean>;
  clientFolderExists(file: string): Promise<boolean>;
  clientConfigRead(file: string): Promise<ClientConfig>;
  // Answers the path written.
  clientConfigWrite(path: string, text: string): Promise<string>;
}

export interface AgentSettingsDeps {
  device: StoreHandle<DeviceRecord>;
  useModules: () => readonly WidgetModule[];
  token: { get(): Promise<string | null>; set(token: string): Promise<void> };
  newToken: () => string;
  isDevBuild: () => Promise<boolean>;
  homeDir: () => Promise<string>;
  // Null while this build has no agent server.
  server: AgentServerCommands | null;
  // A clipboard write that clipboard histories skip; null while there is none.
  copyConcealed: ((text: string) => Promise<void>) | null;
  logClientFailure: (message: string) => void;
}
