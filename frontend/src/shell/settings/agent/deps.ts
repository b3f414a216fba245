import type { DeviceRecord } from "../../../records";
import type { StoreHandle } from "../../../store";
import type { WidgetModule } from "../../../widgets/types";

// What the agent section needs from outside; the live set is in live.ts.

// The local agent server's commands and its client files.
export interface AgentServerCommands {
  running(): Promise<boolean>;
  clientFolderExists(file: string): Promise<boolean>;
  // Merges the server's entry for the token into the client's file (the
  // back end refuses a file it cannot merge safely); answers the path written.
  clientConfigWrite(file: string, token: string): Promise<string>;
}

export interface AgentSettingsDeps {
  device: StoreHandle<DeviceRecord>;
  useModules: () => readonly WidgetModule[];
  // set also raises the device record's mcpTokenRev, so every window reads the token again.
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
