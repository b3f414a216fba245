import { lazy, Suspense, type ComponentType } from "react";
import type { WindowRoute } from "./classify";
import { preloadLiveAlerts } from "../shell/alerts/preload";
import { loadIcons } from "../widgets/icons";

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
const popoverShell = () => import("../shell/PopoverShell");

type SmallWindows = Awaited<ReturnType<typeof smallWindows>>;
const PRELOADED_KINDS: ReadonlySet<WindowRoute["kind"]> = new Set(["alert", "alarm-block", "alarm-omega"]);
let preloaded: SmallWindows | null = null;
let shell: Awaited<ReturnType<typeof popoverShell>> | null = null;
const LazyPopoverShell = onDemand(popoverShell, (unit) => unit.PopoverShell);

// The alert windows' views load with the window, before its first render,
// beside the live alerts they show: an alert shows at once, with no
// fallback frame and no lazy boundary's reveal delay in between. Settles
// either way; a failed load leaves the view to its lazy boundary.
// The page's early code starts it before the rest of the entry runs; the
// boot's call gets the same loads.
let preloading: Promise<void> | null = null;
export function preloadWindowView(route: WindowRoute): Promise<void> {
  preloading ??= startWindowView(route);
  return preloading;
}

function startWindowView(route: WindowRoute): Promise<void> {
  // The popover shell is a chunk of its own too, fetched beside the main
  // window's boot reads, so the other windows' pages never evaluate it; so
  // are the icons of its tabs and widgets, which its first frame draws.
  if (route.kind === "popover") {
    const code = popoverShell().then(
      (unit) => {
        shell = unit;
      },
      () => undefined,
    );
    return Promise.all([code, loadIcons().catch(() => undefined)]).then(() => undefined);
  }
  if (!PRELOADED_KINDS.has(route.kind)) return Promise.resolve();
  const code = smallWindows().then(
    (unit) => {
      preloaded = unit;
    },
    () => undefined,
  );
  return Promise.all([code, preloadLiveAlerts()]).then(() => undefined);
}

const SettingsWindow = onDemand(lazyWindows, (unit) => unit.SettingsWindow);
const CatalogWindow = onDemand(lazyWindows, (unit) => unit.CatalogWindow);
const StickyNoteWindow = onDemand(lazyWindows, (unit) => unit.StickyNoteWindow);
const FloatWindow = onDemand(lazyWindows, (unit) => unit.FloatWindow);
const WidgetWindow = onDemand(lazyWindows, (unit) => unit.WidgetWindow);
const CrashWindow = onDemand(lazyWindows, (unit) => unit.CrashWindow);
const Views = {
  OverlayView: onDemand(lazyWindows, (unit) => unit.OverlayView),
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
    case "alert": {
      const View = preloaded?.AlertBanner ?? Views.AlertBanner;
      return <View monitor={route.monitor} />;
    }
    case "alarm-block": {
      const View = preloaded?.AlarmBlockCard ?? Views.AlarmBlockCard;
      return <View monitor={route.monitor} />;
    }
    case "alarm-omega": {
      const View = preloaded?.AlarmOmegaNotice ?? Views.AlarmOmegaNotice;
      return <View monitor={route.monitor} />;
    }
    case "crash":
      return <CrashWindow />;
    case "rail-menu":
      return <Views.RailMenuWindow />;
    case "popover": {
      const Shell = shell?.PopoverShell ?? LazyPopoverShell;
      return <Shell />;
    }
  }
}
