import { useEffect, useRef } from "react";
import { alertDismiss, alertList } from "../../commands/alerts";
import { describeError, moduleLogger } from "../../log";
import { isEnabled, type Layout } from "../../widgets/layout";
import type { WidgetModule } from "../../widgets/types";
import { windowCrashed } from "../crashed";

const log = moduleLogger("popover");

// A stopped service's alerts would otherwise wait on screen for a widget that no longer answers.
export async function dismissAlertsOf(source: string): Promise<number> {
  const live = await alertList();
  const own = live.filter((alert) => alert.source === source);
  await Promise.all(own.map((alert) => alertDismiss(alert.id, "disabled")));
  return own.length;
}

// Runs each enabled widget's service (its `init`) while it stays enabled and
// stops it when it is turned off or the popover goes away.
export function useModuleServices(modules: WidgetModule[], layout: Layout, loaded: boolean): void {
  const running = useRef(new Map<string, (() => void) | undefined>());
  useEffect(() => {
    if (!loaded) return;
    const wanted = new Set(modules.filter((m) => m.init && (m.initWhileDisabled || isEnabled(layout, m.id))).map((m) => m.id));
    for (const [id, stop] of running.current) {
      if (wanted.has(id)) continue;
      running.current.delete(id);
      try {
        stop?.();
      } catch (error) {
        log.warn(`servicio ${id}: ${describeError(error)}`);
      }
      dismissAlertsOf(id).catch((error: unknown) => log.warn(`servicio ${id}: no se pudieron descartar sus avisos: ${describeError(error)}`));
    }
    for (const module of modules) {
      if (!wanted.has(module.id) || running.current.has(module.id)) continue;
      try {
        const stop = module.init!();
        running.current.set(module.id, typeof stop === "function" ? stop : undefined);
      } catch (error) {
        running.current.set(module.id, undefined);
        log.warn(`servicio ${module.id}: ${describeError(error)}`);
      }
    }
  }, [modules, layout, loaded]);
  useEffect(
    () => () => {
      if (windowCrashed()) return;
      for (const stop of running.current.values()) stop?.();
      running.current.clear();
    },
    [],
  );
}
