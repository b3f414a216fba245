import { callWidget } from "../widgets/agent";

// The object widget plugins reach the host through, one per window.

export interface TrovaneHost {
  callWidget?: (widgetId: string, action: string, args?: unknown) => Promise<unknown>;
  [member: string]: unknown;
}

declare global {
  interface Window {
    __TROVANE__?: TrovaneHost;
  }
}

// An object that is already there (a plugin page that set it up) is kept.
export function ensurePluginHost(target: Window = window): TrovaneHost {
  // FIXME: filled with the plugin SDK's members once the plugin host exists.
  target.__TROVANE__ ??= {};
  return target.__TROVANE__;
}

// Plugins call other widgets through the same channel as the built-ins.
export function installWidgetCallChannel(host: TrovaneHost): void {
  host.callWidget ??= (widgetId: string, action: string, args?: unknown) =>
    callWidget(widgetId, action, args !== null && typeof args === "object" && !Array.isArray(args) ? (args as Record<string, unknown>) : {});
}
