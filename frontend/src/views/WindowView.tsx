import { lazy, Suspense, type ComponentType } from "react";
import type { WindowRoute } from "./classify";
import { PopoverShell } from "../shell/PopoverShell";
import * as Views from "./windows";

type LazyWindows = typeof import("./lazy-windows");

// Loaded on demand: only their own windows need them.
function onDemand<P extends object>(pick: (unit: LazyWindows) => ComponentType<P>): ComponentType<P> {
  const View = lazy(() => import("./lazy-windows").then((unit) => ({ default: pick(unit) })));
  return (props: P) => (
    <Suspense fallback={null}>
      <View {...props} />
    </Suspense>
  );
}

const SettingsWindow = onDemand((unit) => unit.SettingsWindow);
const CatalogWindow = onDemand((unit) => unit.CatalogWindow);
const StickyNoteWindow = onDemand((unit) => unit.StickyNoteWindow);
const FloatWindow = onDemand((unit) => unit.FloatWindow);
const WidgetWindow = onDemand((unit) => unit.WidgetWindow);
const CrashWindow = onDemand((unit) => unit.CrashWindow);

export function WindowView({ route }: { route: WindowRoute }) {
  switch (route.kind) {
    case "overlay":
      return <Views.OverlayView id={route.id} />;
    case "private":
      return <WidgetWindow id={route.id} privateSession />;
    case "detached":
      return <WidgetWindow id={route.id} detached />;
    case "instance":
      return <WidgetWindow id={route.id} instance={route.instance} />;
    case "widget":
      return <WidgetWindow id={route.id} />;
    case "sticky-note":
      return <StickyNoteWindow tab={route.tab} />;
    case "float":
      return <FloatWindow moduleId={route.moduleId} floatId={route.floatId} />;
    case "settings":
      return <SettingsWindow />;
    case "catalog":
      return <CatalogWindow />;
    case "alert":
      return <Views.AlertBanner monitor={route.monitor} />;
    case "alarm-block":
      return <Views.AlarmBlockCard monitor={route.monitor} />;
    case "alarm-omega":
      return <Views.AlarmOmegaNotice monitor={route.monitor} />;
    case "crash":
      return <CrashWindow />;
    case "rail-menu":
      return <Views.RailMenuWindow />;
    case "popover":
      return <PopoverShell />;
  }
}
