import { invoke } from "../host/invoke";
import { listen } from "../host";

// The updater: the offer the page found, the install lock, re-checks, the
// native install, and the self-update service the page checks and installs
// through.

export function setPendingUpdate(args: { version: string | null; required?: boolean; firstSeenMs?: number; lastNagMs?: number }): Promise<void> {
  return invoke<null>("set_pending_update", {
    version: args.version,
    required: args.required ?? false,
    firstSeenMs: args.firstSeenMs ?? 0,
    lastNagMs: args.lastNagMs ?? 0,
  }).then(() => undefined);
}

// The back end's back-off: failed checks in a row and the time until the next is due.
export interface UpdateCheckSchedule {
  failures: number;
  dueInMs: number;
}

export function updateCheckSchedule(): Promise<UpdateCheckSchedule> {
  return invoke<UpdateCheckSchedule>("update_check_schedule");
}

export function setAutoUpdateEnabled(on: boolean): Promise<void> {
  return invoke<null>("set_auto_update_enabled", { on }).then(() => undefined);
}

export function updaterEndpointIsLocal(): Promise<boolean> {
  return invoke<boolean>("updater_endpoint_is_local");
}

export function updateIsStaged(version: string): Promise<boolean> {
  return invoke<boolean>("update_is_staged", { version });
}

export function updateBeginInstall(version: string): Promise<"download" | "busy"> {
  return invoke<"download" | "busy">("update_begin_install", { version });
}

export function updateEndInstall(): Promise<void> {
  return invoke<null>("update_end_install").then(() => undefined);
}

export function updateInstallNative(offeredRid: number | null): Promise<boolean> {
  return invoke<boolean>("update_install_native", { offeredRid });
}

export interface OfferedUpdateWire {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
  // The installed program belongs to the system's package manager.
  systemPackage?: boolean;
}

export type DownloadEvent = { event: "Started" } | { event: "Progress"; chunkLength?: number } | { event: "Finished" };

// An offer the self-update service holds for this page.
export interface OfferedUpdate extends OfferedUpdateWire {
  downloadAndInstall(onEvent?: (message: DownloadEvent) => void): Promise<void>;
}

function offeredUpdate(wire: OfferedUpdateWire): OfferedUpdate {
  return {
    ...wire,
    async downloadAndInstall(onEvent) {
      const stop = onEvent ? await listen<DownloadEvent>("updater://download", (event) => onEvent(event.payload)).catch(() => null) : null;
      try {
        await invoke<null>("plugin:updater|download_and_install", { rid: wire.rid });
      } finally {
        stop?.();
      }
    },
  };
}

export function checkForUpdate(): Promise<OfferedUpdate | null> {
  return invoke<OfferedUpdateWire | null>("plugin:updater|check", {}).then((wire) => (wire === null ? null : offeredUpdate(wire)));
}
