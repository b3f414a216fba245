import { useEffect, useRef } from "react";
import type { DeviceRecord } from "../../records";
import type { Layout } from "../../widgets/layout";
import type { WidgetModule } from "../../widgets/types";
import type { WindowSets } from "../detach";
import { pinOutsToRestore } from "../rules";

export interface PinOutRestore {
  ready: boolean;
  profile: string;
  // The enabled widgets' ids, joined: a change brings back what it enables.
  enabledIds: string;
  pinnedOut: DeviceRecord["pinnedOut"];
  modules: WidgetModule[];
  layout: Layout;
  sets: WindowSets;
}

// Pin-out memory: once per page and profile, bring back the pinned-out
// widgets, again whenever the set of enabled widgets changes.
export function usePinOutRestore({ ready, profile, enabledIds, pinnedOut, modules, layout, sets }: PinOutRestore): void {
  const restored = useRef(new Set<string>());
  const latest = useRef({ pinnedOut, modules, layout, sets });
  latest.current = { pinnedOut, modules, layout, sets };
  useEffect(() => {
    if (!ready) return;
    const now = latest.current;
    for (const module of pinOutsToRestore(now.pinnedOut, now.modules, now.layout)) {
      const key = `${profile}:${module.id}`;
      if (restored.current.has(key) || now.sets.poppedOut.has(module.id)) continue;
      restored.current.add(key);
      const context = { ...now.sets, restore: true };
      void import("../detach").then((unit) => unit.detachWidget(module, context));
    }
  }, [ready, profile, enabledIds]);
}
