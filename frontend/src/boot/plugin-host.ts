import * as scanners from "../commands/scanners";

// The object widget plugins reach the host through, one per window.

// The host operations plugins call; each one is a typed command wrapper.
export interface HostApi {
  [operation: string]: unknown;
}

export interface TrovaneHost {
  callWidget?: (widgetId: string, action: string, args?: unknown) => Promise<unknown>;
  api?: HostApi;
  [member: string]: unknown;
}

declare global {
  interface Window {
    __TROVANE__?: TrovaneHost;
  }
}

// An object that is already there (a plugin page that set it up) is kept;
// boot/plugin-sdk fills in the SDK's members.
export function ensurePluginHost(target: Window = window): TrovaneHost {
  target.__TROVANE__ ??= {};
  return target.__TROVANE__;
}

// Plugins call other widgets through the same channel as the built-ins,
// whose code loads with the first call.
export function installWidgetCallChannel(host: TrovaneHost): void {
  host.callWidget ??= (widgetId: string, action: string, args?: unknown) =>
    import("../widgets/agent").then((unit) =>
      unit.callWidget(widgetId, action, args !== null && typeof args === "object" && !Array.isArray(args) ? (args as Record<string, unknown>) : {}),
    );
}

// The scanners have no panel of their own: plugins reach them here.
export function installScannerApi(host: TrovaneHost): void {
  const api = (host.api ??= {});
  api.dirUsageStart ??= scanners.dirUsageStart;
  api.dirUsageStatus ??= scanners.dirUsageStatus;
  api.dirUsageCancel ??= scanners.dirUsageCancel;
  api.dirUsageChildren ??= scanners.dirUsageChildren;
  api.dirUsageRescan ??= scanners.dirUsageRescan;
  api.dirUsageVolume ??= scanners.dirUsageVolume;
  api.dirUsageVolumes ??= scanners.dirUsageVolumes;
  api.onDirUsageProgress ??= scanners.onDirUsageProgress;
  api.gitScan ??= scanners.gitScan;
}
