import { lazy, Suspense, type ComponentType } from "react";
import type { WindowRoute } from "./classify";
import { PopoverShell } from "../shell/PopoverShell";

// Loaded on demand: only their own windows need them.
function onDemand<U, P extends object>(load: () => Promise<U>, pick: (unit: U) => ComponentType<P>): ComponentType<P> {
  const View = lazy(() => load().then((unit) => ({ default: pick(unit) })));
  return (props: P) => (
    <Suspense fallback={null}>
      <View {...props} />
    </Suspense>
  );
}

const lazyWindows = () => import("./lazy-windows");
const smallWindows = () => import("./windows");

const SettingsWindow = onDemand(lazyWindows, (unit) => unit.SettingsWindow);
const CatalogWindow = onDemand(lazyWindows, (unit) => unit.CatalogWindow);
const StickyNoteWindow = onDemand(lazyWindows, (unit) => unit.StickyNoteWindow);
const FloatWindow = onDemand(lazyWindows, (unit) => unit.FloatWindow);
const WidgetWindow = onDemand(lazyWindows, (unit) => unit.WidgetWindow);
const CrashWindow = onDemand(lazyWindows, (unit) => unit.CrashWindow);
const Views = {
  OverlayView: onDemand(smallWindows, (unit) => unit.OverlayView),
  AlertBanner: onDemand(smallWindows, (unit) => unit.AlertBanner),
  AlarmBlockCard: onDemand(smallWindows, (unit) => unit.AlarmBlockCard),
  AlarmOmegaNotice: onDemand(smallWindows, (unit) => unit.AlarmOmegaNotice),
  RailMenuWindow: onDemand(smallWindows, (unit) => unit.RailMenuWindow),
};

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
