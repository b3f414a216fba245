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

export function installWidgetCallChannel(host: TrovaneHost): void {
  // FIXME: the cross-widget call channel arrives with the widget registry;
  // until then every call is refused.
  host.callWidget ??= (widgetId: string) => Promise.reject(`callWidget(${widgetId}): el canal entre widgets todavía no está disponible`);
}
