import { lazy, Suspense } from "react";
import type { WindowRoute } from "../boot/classify";
import { CrashWindow } from "../shell/CrashViews";
import { PopoverShell } from "../shell/PopoverShell";
import { WidgetWindow } from "../shell/WidgetWindow";
import * as Views from "./windows";

// Loaded on demand: only their own windows need them.
const SettingsWindow = lazy(() => import("./lazy-windows").then((unit) => ({ default: unit.SettingsWindow })));
const CatalogWindow = lazy(() => import("./lazy-windows").then((unit) => ({ default: unit.CatalogWindow })));
const StickyNoteWindow = lazy(() => import("./lazy-windows").then((unit) => ({ default: unit.StickyNoteWindow })));
const FloatWindow = lazy(() => import("./lazy-windows").then((unit) => ({ default: unit.FloatWindow })));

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
      return (
        <Suspense fallback={null}>
          <StickyNoteWindow tab={route.tab} />
        </Suspense>
      );
    case "float":
      return (
        <Suspense fallback={null}>
          <FloatWindow moduleId={route.moduleId} floatId={route.floatId} />
        </Suspense>
      );
    case "settings":
      return (
        <Suspense fallback={null}>
          <SettingsWindow />
        </Suspense>
      );
    case "catalog":
      return (
        <Suspense fallback={null}>
          <CatalogWindow />
        </Suspense>
      );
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
