import type { WindowRoute } from "../boot/classify";
import { PopoverShell } from "./PopoverShell";
import * as Views from "./windows";

export function WindowView({ route }: { route: WindowRoute }) {
  switch (route.kind) {
    case "overlay":
      return <Views.OverlayView id={route.id} />;
    case "private":
      return <Views.WidgetWindow id={route.id} privateSession />;
    case "detached":
      return <Views.WidgetWindow id={route.id} detached />;
    case "instance":
      return <Views.WidgetWindow id={route.id} instance={route.instance} />;
    case "widget":
      return <Views.WidgetWindow id={route.id} />;
    case "sticky-note":
      return <Views.StickyNoteWindow tab={route.tab} />;
    case "float":
      return <Views.FloatWindow moduleId={route.moduleId} floatId={route.floatId} />;
    case "settings":
      return <Views.SettingsWindow />;
    case "catalog":
      return <Views.CatalogWindow />;
    case "alert":
      return <Views.AlertBanner monitor={route.monitor} />;
    case "alarm-block":
      return <Views.AlarmBlockCard monitor={route.monitor} />;
    case "alarm-omega":
      return <Views.AlarmOmegaNotice monitor={route.monitor} />;
    case "crash":
      return <Views.CrashWindow />;
    case "rail-menu":
      return <Views.RailMenuWindow />;
    case "popover":
      return <PopoverShell />;
  }
}
