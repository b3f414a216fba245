import { AppWindow, ChevronDown, ChevronRight, GripVertical, MoreHorizontal, PencilLine, Pin, Redo2, Undo2, X } from "../ui/lucide";
import { Suspense, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { moduleName, useI18n } from "../i18n";
import { deviceStore } from "../records";
import { reloadAllStores, useUndoStatus, widgetRedo, widgetUndo } from "../store";
import { addOrRemoveMany, dropInOrder, dropTarget, moveInOrder, setIfFlag, type DropTarget, type Layout, type SectionBox } from "../widgets/layout";
import { isDetachable } from "../widgets/menu";
import { instanceKey } from "../lib/instance";
import { LazyBoundary } from "../widgets/host";
import type { MenuEntry, MenuItem, WidgetModule } from "../widgets/types";
import type { StackDialog, StackMenuState } from "./stack-menus";
import { widgetCrashHandling } from "./CrashViews";
import { layoutStore } from "./stores";
import { announce } from "./toast";
import type { WindowSets } from "./detach";
import { ContextMenu } from "./LazyContextMenu";

const MEASURE_AFTER_MS = [250, 1200];
const DRAG_SLOP_PX = 4;

export interface StackItem {
  key: string;
  module: WidgetModule;
  instance?: string;
}

export interface StackProps {
  tab: string;
  items: StackItem[];
  layout: Layout;
  collapseEnabled: boolean;
  sets: WindowSets;
  openDialog: (dialog: StackDialog) => void;
  // Whether the panel is on screen; sizes are measured only then.
  visible: boolean;
  // The launch submenu that ends every widget menu.
  launchMenu?: () => MenuItem;
  // Grows each time the panel closes everything it shows; the stack's menu closes with it.
  closedAt?: number;
}

type Menu = { x: number; y: number; entries: MenuEntry[] };

// The widget menus and the data backup they offer arrive with the first
// menu, and with them a widget's own entries when they are a chunk of theirs.
const menuCode = (module: WidgetModule) =>
  Promise.all([import("./stack-menus"), module.loadMenuActions?.(), module.loadUndo?.()]).then(([menus, menuActions, ownUndo]) => ({
    ...menus,
    module: { ...module, ...(menuActions ? { menuActions } : {}), ...(ownUndo ? { ownUndo } : {}) },
  }));

// Widget windows and pop-outs: their code loads with the first use.
const detachCode = () => import("./detach");

// What renames and removes an instance loads with its first use.
const tabActions = () => import("./user-tab-actions");

// The sections of the stack the handle belongs to, as they are on screen.
function sectionBoxes(handle: Element): SectionBox[] {
  const stack = handle.closest(".widget-stack");
  if (stack === null) return [];
  return [...stack.querySelectorAll<HTMLElement>(":scope > section[data-widget-id]")].map((section) => {
    const box = section.getBoundingClientRect();
    return { id: section.dataset.widgetId ?? "", top: box.top, height: box.height };
  });
}

export function removedToastKey(id: string): string {
  return `removed:${id}`;
}

function writeOrder(tab: string, order: string[]): void {
  void layoutStore().mutate((layout) => ({ ...layout, widgetOrder: { ...layout.widgetOrder, [tab]: order } }));
}

export function WidgetStack(props: StackProps) {
  const { t, tn } = useI18n();
  const { sets } = props;
  const [menu, setMenu] = useState<Menu | null>(null);
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the panel's close-all reaches the stack's own menu here.
    setMenu(null);
  }, [props.closedAt]);
  const [reloads, setReloads] = useState<Record<string, number>>({});
  const [dragging, setDragging] = useState<string | null>(null);
  const sections = useRef(new Map<string, HTMLElement>());
  const device = deviceStore().use();
  const collapsed = new Set(props.collapseEnabled ? (props.layout.collapsedWidgets ?? []) : []);
  // The tab's single-instance widgets, then the instances of a user tab.
  const widgets = props.items.filter((item) => item.instance === undefined);
  const instances = props.items.filter((item) => item.instance !== undefined);
  const [renaming, setRenaming] = useState<{ key: string; value: string } | null>(null);
  const order = widgets.map((item) => item.module.id);
  const collapsible = widgets.filter((item) => !sets.openedInWindow.has(item.module.id)).map((item) => item.module.id);

  const setCollapsed = (id: string, on: boolean) =>
    void layoutStore().mutate((layout) => ({ ...layout, collapsedWidgets: setIfFlag(layout.collapsedWidgets, id, on) }));
  const collapseAll = (collapse: boolean) =>
    void layoutStore().mutate((layout) => ({ ...layout, collapsedWidgets: addOrRemoveMany(layout.collapsedWidgets, collapsible, collapse) }));

  const openInWindow = (module: WidgetModule) => void detachCode().then((unit) => unit.openInOwnWindow(module, sets));
  const detach = (module: WidgetModule) => {
    const section = sections.current.get(module.id) ?? null;
    return detachCode().then((unit) => unit.detachWidget(module, { ...sets, section }));
  };

  // Content sizes, 250 ms and 1,200 ms after the panel opened, the tab changed
  // or a widget was reloaded.
  const reloadCount = Object.values(reloads).reduce((sum, n) => sum + n, 0);
  useEffect(() => {
    if (!props.visible) return;
    const measure = () =>
      void detachCode().then((unit) => unit.saveContentSizes(sections.current, (id) => sets.openedInWindow.has(id) || sets.poppedOut.has(id)));
    const timers = MEASURE_AFTER_MS.map((ms) => setTimeout(measure, ms));
    return () => timers.forEach(clearTimeout);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- measured on show, tab change and reload only; the window sets are read as they are then.
  }, [props.visible, props.tab, reloadCount]);

  const removeFromBar = (module: WidgetModule) => {
    void layoutStore().mutate((layout) => ({ ...layout, disabledModules: setIfFlag(layout.disabledModules, module.id, true) }));
    announce((tt) => ({
      key: removedToastKey(module.id),
      message: tt("app.removedToast", { widget: moduleName(module, tt) }),
      action: {
        label: tt("app.removedUndo"),
        run: () => void layoutStore().mutate((layout) => ({ ...layout, disabledModules: setIfFlag(layout.disabledModules, module.id, false) })),
      },
    }));
  };

  const reload = (key: string) => {
    void reloadAllStores();
    setReloads((current) => ({ ...current, [key]: (current[key] ?? 0) + 1 }));
  };

  // What the section menus read of the stack, as it is when a menu opens.
  const menuState = (): StackMenuState => ({
    text: { t, tn },
    tab: props.tab,
    sets,
    device,
    layout: props.layout,
    collapseEnabled: props.collapseEnabled,
    collapsed,
    collapsible,
    order,
    launch: props.launchMenu?.(),
    openDialog: props.openDialog,
    writeOrder: (next) => writeOrder(props.tab, next),
    setCollapsed,
    collapseAll,
    removeFromBar,
    openInWindow,
    detach: (module) => void detach(module),
    reload,
  });

  return (
    <div className="widget-stack">
      {widgets.map((item, index) => (
        <Section
          key={`${item.key}#${reloads[item.module.id] ?? 0}`}
          item={item}
          first={index === 0}
          collapsed={collapsed.has(item.module.id) && !sets.openedInWindow.has(item.module.id)}
          collapseEnabled={props.collapseEnabled}
          inWindow={sets.openedInWindow.has(item.module.id)}
          poppedOut={sets.poppedOut.has(item.module.id)}
          showHandle={widgets.length > 1}
          dragging={dragging}
          register={(element) => {
            if (element) sections.current.set(item.module.id, element);
            else sections.current.delete(item.module.id);
          }}
          onSetCollapsed={(on) => setCollapsed(item.module.id, on)}
          onCollapseAll={collapseAll}
          onMenu={(x, y, canUndo, canRedo) =>
            void menuCode(item.module).then((code) => setMenu({ x, y, entries: code.widgetMenu(code.module, index, { canUndo, canRedo }, menuState()) }))
          }
          onOpenWindow={() => openInWindow(item.module)}
          onPinOut={() => void detach(item.module)}
          onMoveKey={(direction) => writeOrder(props.tab, moveInOrder(order, item.module.id, direction))}
          onDragStart={() => setDragging(item.module.id)}
          onDragEnd={(drop) => {
            if (drop !== null) writeOrder(props.tab, dropInOrder(order, item.module.id, drop.over, drop.after));
            setDragging(null);
          }}
          onDisable={() => removeFromBar(item.module)}
        />
      ))}
      {instances.map((item) => {
        const instance = item.instance!;
        const named = { ...item, instance };
        return (
          <InstanceSection
            key={`${item.key}#${reloads[item.key] ?? 0}`}
            item={named}
            showHeader={props.items.length > 1}
            inWindow={sets.openedInWindow.has(instanceKey(item.module.id, instance))}
            renaming={renaming?.key === item.key ? renaming.value : null}
            onRenaming={(value) => setRenaming(value === null ? null : { key: item.key, value })}
            onRename={(name) => void tabActions().then((unit) => unit.renameTabInstance(props.tab, instance, name))}
            onRemove={() => void tabActions().then((unit) => unit.removeTabInstance(props.tab, instance))}
            onOpenWindow={() => void detachCode().then((unit) => unit.openInstanceInWindow(item.module, instance, sets))}
            onMenu={(x, y) =>
              void menuCode(item.module).then((code) =>
                setMenu({
                  x,
                  y,
                  entries: code.instanceMenu(code.module, item.key, instance, menuState(), {
                    rename: () => setRenaming({ key: item.key, value: instance }),
                    openWindow: () => void detachCode().then((unit) => unit.openInstanceInWindow(item.module, instance, sets)),
                    remove: () => void tabActions().then((unit) => unit.removeTabInstance(props.tab, instance)),
                  }),
                }),
              )
            }
          />
        );
      })}
      <Suspense fallback={null}>{menu && <ContextMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={() => setMenu(null)} />}</Suspense>
    </div>
  );
}

interface SectionProps {
  item: StackItem;
  first: boolean;
  collapsed: boolean;
  collapseEnabled: boolean;
  inWindow: boolean;
  poppedOut: boolean;
  showHandle: boolean;
  dragging: string | null;
  register: (element: HTMLElement | null) => void;
  onSetCollapsed: (on: boolean) => void;
  onCollapseAll: (on: boolean) => void;
  onMenu: (x: number, y: number, canUndo: boolean, canRedo: boolean) => void;
  onOpenWindow: () => void;
  onPinOut: () => void;
  onMoveKey: (direction: "up" | "down") => void;
  onDragStart: () => void;
  onDragEnd: (drop: DropTarget | null) => void;
  onDisable: () => void;
}

function Section(props: SectionProps) {
  const { t } = useI18n();
  const { module } = props.item;
  const undo = useUndoStatus(module.id);
  const name = moduleName(module, t);
  const Icon = module.icon;
  const handle = useRef<HTMLButtonElement>(null);
  // The state the first click of a double click gave this widget; the second
  // click applies it to all (by then the store may already hold it).
  const firstClick = useRef<boolean | null>(null);
  const drag = useRef<{ pointer: number; y: number; moved: boolean } | null>(null);
  const showsExtras = !props.inWindow && !props.poppedOut && !props.collapsed;
  const undoButtons = module.headerUndo === true && module.undoable !== false && showsExtras;
  const Body = module.Component;
  const HeaderActions = module.HeaderActions;

  const openMenuAt = (event: ReactMouseEvent) => {
    event.preventDefault();
    props.onMenu(event.clientX, event.clientY, undo.undo !== null, undo.redo !== null);
  };

  const collapseLabel = t("app.collapseDouble", { action: t(props.collapsed ? "app.expand" : "app.collapse") });

  return (
    <section
      ref={props.register}
      className={`widget-section${props.dragging === module.id ? " dragging" : ""}`}
      data-widget-id={module.id}
      data-tour-id={props.first ? "widget" : undefined}
      onContextMenu={openMenuAt}
    >
      <header className="widget-head">
        {props.collapseEnabled && !props.inWindow ? (
          <button
            type="button"
            className="widget-title"
            title={collapseLabel}
            aria-expanded={!props.collapsed}
            onClick={(event) => {
              // A double click toggles this one (the first click), then applies its new state to all.
              if (event.detail === 2) {
                props.onCollapseAll(firstClick.current ?? props.collapsed);
                firstClick.current = null;
                return;
              }
              const next = !props.collapsed;
              firstClick.current = next;
              props.onSetCollapsed(next);
            }}
          >
            {props.collapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
            <Icon size={15} aria-hidden="true" />
            <span>{name}</span>
          </button>
        ) : (
          <span className="widget-title">
            <Icon size={15} aria-hidden="true" />
            <span>{name}</span>
          </span>
        )}
        <span className="widget-actions">
          {undoButtons && (
            <>
              <button type="button" className="icon-button" title={t("app.undo")} disabled={undo.undo === null} onClick={() => void widgetUndo(module.id)}>
                <Undo2 size={14} />
              </button>
              <button type="button" className="icon-button" title={t("app.redo")} disabled={undo.redo === null} onClick={() => void widgetRedo(module.id)}>
                <Redo2 size={14} />
              </button>
            </>
          )}
          {HeaderActions && showsExtras && (
            <LazyBoundary widgetId={module.id} fallback={null}>
              <HeaderActions />
            </LazyBoundary>
          )}
          {module.headerPin && isDetachable(module) && !props.inWindow && (
            <button type="button" className="icon-button" title={t("app.pinOutHint")} aria-label={t("app.pinOut")} onClick={props.onPinOut}>
              <Pin size={14} />
            </button>
          )}
          {module.window && !props.poppedOut && (
            <button type="button" className="icon-button" title={t("app.openWindow")} aria-pressed={props.inWindow} onClick={props.onOpenWindow}>
              <AppWindow size={14} />
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            title={t("app.widgetMenuTitle", { widget: name })}
            aria-label={t("app.widgetMenu")}
            data-widget-menu={module.id}
            onClick={(event) => {
              const box = event.currentTarget.getBoundingClientRect();
              props.onMenu(box.left, box.bottom, undo.undo !== null, undo.redo !== null);
            }}
          >
            <MoreHorizontal size={14} />
          </button>
          {props.showHandle && (
            <button
              ref={handle}
              type="button"
              className="icon-button drag-handle"
              title={t("app.reorderTitle")}
              aria-label={t("app.reorderAria", { widget: name })}
              onPointerDown={(event) => {
                if (event.button !== 0) return;
                drag.current = { pointer: event.pointerId, y: event.clientY, moved: false };
                event.currentTarget.setPointerCapture?.(event.pointerId);
              }}
              onPointerMove={(event) => {
                const state = drag.current;
                if (state === null || state.pointer !== event.pointerId || state.moved) return;
                if (Math.abs(event.clientY - state.y) <= DRAG_SLOP_PX) return;
                state.moved = true;
                props.onDragStart();
              }}
              onPointerUp={(event) => {
                const state = drag.current;
                drag.current = null;
                if (state === null || state.pointer !== event.pointerId || !state.moved) return;
                props.onDragEnd(dropTarget(sectionBoxes(event.currentTarget), module.id, event.clientY));
              }}
              onPointerCancel={() => {
                if (drag.current?.moved) props.onDragEnd(null);
                drag.current = null;
              }}
              onKeyDown={(event) => {
                if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
                event.preventDefault();
                props.onMoveKey(event.key === "ArrowUp" ? "up" : "down");
                // The list re-renders; the handle keeps the focus meanwhile.
                const element = handle.current;
                const started = Date.now();
                const keep = () => {
                  const again = document.querySelector<HTMLElement>(`[data-widget-id="${module.id}"] .drag-handle`);
                  again?.focus();
                  if (Date.now() - started < 1000 && again !== element) requestAnimationFrame(keep);
                };
                requestAnimationFrame(keep);
              }}
            >
              <GripVertical size={14} />
            </button>
          )}
        </span>
      </header>
      {!props.collapsed && (
        <div className="widget-body">
          {props.poppedOut ? (
            <button
              type="button"
              className="button"
              data-popped-out={module.id}
              onClick={() => void detachCode().then((unit) => unit.bringDetachedForward(module.id))}
            >
              {t("app.poppedOut")}
            </button>
          ) : props.inWindow ? (
            <p className="widget-detached">
              {t("app.detached")}{" "}
              <button type="button" className="button" onClick={props.onOpenWindow}>
                {t("app.bringToFront")}
              </button>
            </p>
          ) : (
            <LazyBoundary widgetId={module.id} onDisable={props.onDisable} {...widgetCrashHandling(t)}>
              <Body />
            </LazyBoundary>
          )}
        </div>
      )}
    </section>
  );
}

interface InstanceSectionProps {
  item: StackItem & { instance: string };
  // The tab holds more than this one item: the head is shown.
  showHeader: boolean;
  inWindow: boolean;
  // The name being typed while renaming, else null.
  renaming: string | null;
  onRenaming: (value: string | null) => void;
  onRename: (name: string) => void;
  onRemove: () => void;
  onOpenWindow: () => void;
  onMenu: (x: number, y: number) => void;
}

// One instance of a multi-instance widget in a user tab: its name (renamed in
// place), its rename and remove buttons and the widget with its instance.
function InstanceSection(props: InstanceSectionProps) {
  const { t } = useI18n();
  const { module, instance } = props.item;
  const Icon = module.icon;
  const Body = module.Component;
  const commit = () => {
    if (props.renaming !== null) props.onRename(props.renaming);
    props.onRenaming(null);
  };

  return (
    <section
      className="widget-section instance-section"
      data-widget-id={instance}
      data-instance-of={module.id}
      onContextMenu={(event) => {
        if (event.defaultPrevented) return;
        event.preventDefault();
        props.onMenu(event.clientX, event.clientY);
      }}
    >
      {(props.showHeader || props.renaming !== null) && (
        <header className="widget-head">
          {props.renaming !== null ? (
            <input
              className="text-input instance-name"
              autoFocus
              value={props.renaming}
              aria-label={t("app.renameWidget")}
              onChange={(event) => props.onRenaming(event.target.value)}
              onBlur={commit}
              onKeyDown={(event) => {
                if (event.key === "Enter") commit();
                else if (event.key === "Escape") {
                  // The field's own Escape: the panel stays.
                  event.preventDefault();
                  event.stopPropagation();
                  props.onRenaming(null);
                }
              }}
            />
          ) : (
            <span className="widget-title" onDoubleClick={() => props.onRenaming(instance)}>
              <Icon size={15} aria-hidden="true" />
              <span>{instance}</span>
            </span>
          )}
          <span className="widget-actions">
            <button
              type="button"
              className="icon-button"
              title={t("app.renameWidget")}
              aria-label={t("app.renameWidget")}
              data-rename-instance={instance}
              onClick={() => props.onRenaming(instance)}
            >
              <PencilLine size={14} />
            </button>
            <button
              type="button"
              className="icon-button"
              title={t("app.removeWidget")}
              aria-label={t("app.removeWidget")}
              data-remove-instance={instance}
              onClick={props.onRemove}
            >
              <X size={14} />
            </button>
          </span>
        </header>
      )}
      <div className="widget-body">
        {props.inWindow ? (
          <p className="widget-detached">
            {t("app.detached")}{" "}
            <button type="button" className="button" data-bring-instance={instance} onClick={props.onOpenWindow}>
              {t("app.bringToFront")}
            </button>
          </p>
        ) : (
          <LazyBoundary widgetId={module.id} {...widgetCrashHandling(t)}>
            <Body instance={instance} />
          </LazyBoundary>
        )}
      </div>
    </section>
  );
}
