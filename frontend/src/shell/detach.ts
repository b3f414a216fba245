import { openDetachedWidgetWindow, openInstanceWindow, openWidgetWindow } from "../commands/windows";
import { instanceKey } from "../lib/instance";
import { windowByLabel } from "../host/window";
import { moduleName, windowTitle, type Translator } from "../i18n";
import { describeError, moduleLogger } from "../log";
import { deviceStore } from "../records";
import { mostRecentFirst } from "../widgets/layout";
import { contentSize, detachSize, isDetachable, sizeWorthSaving } from "../widgets/menu";
import type { WidgetModule } from "../widgets/types";

// Taking a widget out of the panel into a detached window: from the widget
// menu, the pin-out button, a launch, and the restore of pinned-out widgets.

const detachLog = moduleLogger("detach");

// The shell's view sets of widgets shown outside the panel.
export interface WindowSets {
  t: Translator["t"];
  theme: string;
  openedInWindow: ReadonlySet<string>;
  poppedOut: ReadonlySet<string>;
  setOpenedInWindow: (id: string, on: boolean) => void;
  setPoppedOut: (id: string, on: boolean) => void;
}

export interface DetachContext extends WindowSets {
  // The widget's section in the panel, when it is on screen.
  section?: HTMLElement | null;
  // Bringing a pinned-out widget back at start: no focus, no recents.
  restore?: boolean;
}

// The module's own window view; a popped-out widget's detached window comes
// to the front instead.
export function openInOwnWindow(module: WidgetModule, sets: WindowSets): void {
  if (sets.poppedOut.has(module.id) && !sets.openedInWindow.has(module.id)) {
    bringDetachedForward(module.id);
    return;
  }
  sets.setOpenedInWindow(module.id, true);
  openWidgetWindow({
    id: module.id,
    title: windowTitle(module, sets.t),
    width: module.window?.width ?? 560,
    height: module.window?.height ?? 640,
    resizable: module.window?.resizable ?? true,
    theme: sets.theme,
  }).catch((error: unknown) => {
    sets.setOpenedInWindow(module.id, false);
    detachLog.warn(`open_widget_window ${module.id}: ${describeError(error)}`);
  });
}

// An instance's own window; the back end brings an open one to the front.
// Its key stays in the opened-in-window set until "widget-closed" names it.
export function openInstanceInWindow(module: WidgetModule, instance: string, sets: WindowSets): void {
  const key = instanceKey(module.id, instance);
  const wasOpen = sets.openedInWindow.has(key);
  sets.setOpenedInWindow(key, true);
  openInstanceWindow({
    id: module.id,
    instance,
    title: instance,
    width: module.window?.width ?? 720,
    height: module.window?.height ?? 620,
    resizable: module.window?.resizable ?? true,
    theme: sets.theme,
  }).catch((error: unknown) => {
    if (!wasOpen) sets.setOpenedInWindow(key, false);
    detachLog.warn(`open_instance_window ${key}: ${describeError(error)}`);
  });
}

// A popped-out widget's window, brought to the front rather than opened again.
export function bringDetachedForward(id: string): void {
  const window = windowByLabel(`detached-${id}`);
  void window
    .unminimize()
    .then(() => window.show())
    .then(() => window.setFocus())
    .catch((error: unknown) => detachLog.warn(`traer al frente detached-${id}: ${describeError(error)}`));
}

function headHeight(section: HTMLElement): number {
  return section.querySelector<HTMLElement>(".widget-head")?.offsetHeight ?? -1;
}

export async function detachWidget(module: WidgetModule, context: DetachContext): Promise<void> {
  if (context.openedInWindow.has(module.id)) return openInOwnWindow(module, context);
  const section = context.section ?? null;
  const head = section ? headHeight(section) : -1;
  const live = section ? contentSize({ width: section.offsetWidth, height: section.offsetHeight }, head) : null;
  const device = deviceStore().get();
  const saved = device.pinnedOut?.[module.id];
  let size = detachSize(live, device.widgetContentSizes?.[module.id], module.window);
  if (context.restore && typeof saved?.w === "number" && typeof saved.h === "number") size = { width: saved.w, height: saved.h, origin: "remembered" };
  context.setPoppedOut(module.id, true);
  const pinOut = module.headerPin === true && isDetachable(module);
  if (!context.restore) {
    void deviceStore().mutate((current) => ({
      ...current,
      ...(pinOut && !current.pinnedOut?.[module.id] ? { pinnedOut: { ...current.pinnedOut, [module.id]: {} } } : {}),
      recentLaunched: mostRecentFirst(current.recentLaunched, module.id),
      recentWidgets: mostRecentFirst(current.recentWidgets, module.id),
    }));
  }
  detachLog.info(
    `detach ${module.id}: seccion=${section?.offsetWidth ?? -1}x${section?.offsetHeight ?? -1} head=${head} contenido=${live ? `${live.w}x${live.h}` : "-1x-1"} pedido=${size.width}x${size.height} origen=${size.origin}`,
  );
  const position = pinOut && typeof saved?.x === "number" && typeof saved.y === "number" ? { x: saved.x, y: saved.y } : {};
  try {
    await openDetachedWidgetWindow({
      id: module.id,
      title: moduleName(module, context.t),
      width: size.width,
      height: size.height,
      resizable: module.window?.resizable ?? true,
      theme: context.theme,
      ...position,
      ...(context.restore ? { focus: false } : {}),
    });
  } catch (error) {
    context.setPoppedOut(module.id, false);
    detachLog.warn(`open_detached_widget_window ${module.id}: ${describeError(error)}`);
  }
}

// Measures the sections on screen and saves the sizes that changed enough.
export function saveContentSizes(sections: ReadonlyMap<string, HTMLElement>, skip: (id: string) => boolean): void {
  const saved = deviceStore().get().widgetContentSizes ?? {};
  const changed: Record<string, { w: number; h: number }> = {};
  for (const [id, section] of sections) {
    if (skip(id)) continue;
    const size = contentSize({ width: section.offsetWidth, height: section.offsetHeight }, headHeight(section));
    if (size === null || !sizeWorthSaving(saved[id], size)) continue;
    changed[id] = { w: Math.round(size.w), h: Math.round(size.h) };
  }
  if (Object.keys(changed).length === 0) return;
  void deviceStore().mutate((current) => ({ ...current, widgetContentSizes: { ...current.widgetContentSizes, ...changed } }));
}
