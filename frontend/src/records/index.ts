import { createStore, deviceRecordStore, type StoreHandle } from "../store";
import { APP_CONFIG_DEFAULTS, APP_CONFIG_STORE, type AppConfig } from "./app-config";
import { DEVICE_DEFAULTS, type DeviceRecord } from "./device";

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
  // The store client reads the profile pointer through the same handle.
  device ??= deviceRecordStore<DeviceRecord>(DEVICE_DEFAULTS);
  return device;
}
