import { createStore, type StoreHandle } from "../store";
import { APP_CONFIG_DEFAULTS, APP_CONFIG_STORE, type AppConfig } from "./app-config";
import { DEVICE_DEFAULTS, DEVICE_STORE, type DeviceRecord } from "./device";

export * from "./app-config";
export * from "./device";
export * from "./notif-history";

// Both records are global and stay real in private sessions. One handle per
// window, made on first use.
let appConfig: StoreHandle<AppConfig> | null = null;
let device: StoreHandle<DeviceRecord> | null = null;

export function appConfigStore(): StoreHandle<AppConfig> {
  appConfig ??= createStore<AppConfig>(APP_CONFIG_STORE, APP_CONFIG_DEFAULTS, { scope: "global" });
  return appConfig;
}

export function deviceStore(): StoreHandle<DeviceRecord> {
  device ??= createStore<DeviceRecord>(DEVICE_STORE, DEVICE_DEFAULTS, { scope: "global" });
  return device;
}
