import { useEffect } from "react";
import { setTrayLaunchRecents, setTrayMetric } from "../../commands/windows";
import { moduleName, type Translator } from "../../i18n";
import { afterFirstFrame } from "../../lib/first-frame";
import type { AppConfig, DeviceRecord } from "../../records";
import { registry } from "../../widgets";
import type { Layout } from "../../widgets/layout";
import { trayLaunchItems, trayMetricOf } from "../rules";

const ignore = () => undefined;

export interface TrayPushes {
  config: AppConfig;
  configReady: boolean;
  storesReady: boolean;
  recentLaunched: DeviceRecord["recentLaunched"];
  layout: Layout;
  t: Translator["t"];
}

// Tells the tray what it shows: the metric beside the icon, once the
// configuration is read, and the recently launched widgets, whenever the list
// or its labels change; neither holds back the first frame.
export function useTrayPushes({ config, configReady, storesReady, recentLaunched, layout, t }: TrayPushes): void {
  const tray = trayMetricOf(config);
  useEffect(() => {
    if (configReady) afterFirstFrame(() => void setTrayMetric(tray.metric, tray.fahrenheit).catch(ignore));
  }, [configReady, tray.metric, tray.fahrenheit]);
  const launchList = storesReady
    ? JSON.stringify(
        trayLaunchItems(
          recentLaunched,
          (id) => registry.find(id),
          layout,
          (m) => moduleName(m, t),
        ),
      )
    : null;
  useEffect(() => {
    if (launchList === null) return;
    const items = (JSON.parse(launchList) as [string, string][]).map(([id, label]) => ({ id, label }));
    afterFirstFrame(() => void setTrayLaunchRecents(items).catch(ignore));
  }, [launchList]);
}
