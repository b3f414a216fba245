import { useCallback, useRef } from "react";
import { moduleName, type Translator } from "../../i18n";
import { moduleLogger } from "../../log";
import type { DeviceRecord } from "../../records";
import { registry } from "../../widgets";
import type { Layout } from "../../widgets/layout";
import { LAUNCH_RECENTS_MAX, launchSubmenu } from "../../widgets/menu";
import type { MenuItem, WidgetModule } from "../../widgets/types";
import type { WindowSets } from "../detach";
import { isLaunchable, trayLaunchItems } from "../rules";

const log = moduleLogger("popover");

// Widget windows and pop-outs: their code loads with the first use.
export const detachCode = () => import("../detach");

// Launching a widget by id: enabled, single-instance and detachable ones
// detach; anything else is logged and left alone. The function is stable and
// acts with the latest render's sets and layout.
export function useLaunchWidget(sets: WindowSets, layout: Layout): (id: string) => void {
  const latest = useRef({ sets, layout });
  latest.current = { sets, layout };
  return useCallback((id: string) => {
    const module = registry.find(id);
    if (!isLaunchable(module, latest.current.layout)) {
      log.info(`launch ${id}: no es lanzable (apagado o desinstalado), se ignora`);
      return;
    }
    const section = document.querySelector<HTMLElement>(`section[data-widget-id="${CSS.escape(id)}"]`);
    const context = { ...latest.current.sets, section };
    void detachCode().then((unit) => unit.detachWidget(module as WidgetModule, context));
  }, []);
}

export interface LaunchMenuInput {
  t: Translator["t"];
  device: DeviceRecord;
  layout: Layout;
  search: () => void;
  launch: (id: string) => void;
}

// The launch submenu: search, then the recently launched widgets still launchable.
export function launchMenuOf({ t, device, layout, search, launch }: LaunchMenuInput): MenuItem {
  const recents = trayLaunchItems(
    device.recentLaunched,
    (id) => registry.find(id),
    layout,
    (m) => moduleName(m, t),
    LAUNCH_RECENTS_MAX,
  );
  return launchSubmenu(t, recents, { search, launch });
}
