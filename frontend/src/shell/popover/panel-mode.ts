import { useCallback, useEffect, useRef, useState } from "react";
import { dockRightEdge, prewarmRailMenu, setDockBody, setDockCollapsed, setDocked, setPinned, undockPopover } from "../../commands/windows";
import { CURRENT_PLATFORM } from "../../lib/platform";
import { describeError, moduleLogger } from "../../log";
import { deviceStore, type AppConfig, type DeviceRecord } from "../../records";
import { availableModes, nextMode, restoredLayout, savedFlags, type PanelMode } from "../panel-layout";

const log = moduleLogger("dock");

// The compact and docked rails are a chunk of their own. The panel takes one
// of those layouts only once it has arrived, so it draws with its rail.
type RailsModule = typeof import("./Rails");
let rails: RailsModule | null = null;
let railsLoading: Promise<RailsModule> | null = null;

export function loadRails(): Promise<RailsModule> {
  railsLoading ??= import("./Rails").then((unit) => (rails = unit));
  return railsLoading;
}

// Runs `run` at once for the normal layout or when the rails are here, else once they are.
function withRailsFor(mode: PanelMode, run: () => void): void {
  if (mode === "normal" || rails !== null) return run();
  loadRails().then(run, (error: unknown) => log.warn(`rails: ${describeError(error)}`));
}

function logFailure(command: string) {
  return (error: unknown) => log.warn(`${command} falló: ${describeError(error)}`);
}

export interface PanelModeInput {
  device: DeviceRecord;
  config: AppConfig;
  ready: boolean;
  // A docked tab or any overlay, dialog or menu is open: the dock shows its body.
  bodyShown: boolean;
  // The user's pin; a collapsed dock pins the panel meanwhile.
  pinned: boolean;
}

export interface PanelModeState {
  mode: PanelMode;
  // The start-up restore has run: `mode` is the layout the panel keeps.
  restored: boolean;
  // The rails' code, there whenever the mode is not the normal one.
  rails: RailsModule | null;
  available: PanelMode[];
  collapsed: boolean;
  setMode(mode: PanelMode): void;
  cycle(): void;
  setCollapsed(collapsed: boolean): void;
}

// The layout the panel is drawn in, restored once at start and told to the
// back end, which places and sizes the window.
export function usePanelMode({ device, config, ready, bodyShown, pinned }: PanelModeInput): PanelModeState {
  const dockingAllowed = config.rightEdgeDisabled !== true;
  const desktop = CURRENT_PLATFORM === "desktop";
  const available = availableModes(dockingAllowed, desktop);
  // A layout the first render can take at once (the normal one, or a rail
  // whose code is here) is drawn by it, with no second pass to restore it;
  // the restoring effect below still tells the back end.
  const [start] = useState(() => {
    const layout = ready ? restoredLayout(device, dockingAllowed, desktop) : null;
    return layout !== null && (layout.mode === "normal" || rails !== null) ? layout : null;
  });
  const [mode, setModeState] = useState<PanelMode>(start?.mode ?? "normal");
  const [collapsed, setCollapsedState] = useState(start?.collapsed ?? false);
  const restoring = useRef(false);
  const restored = useRef(false);
  const [restoredState, setRestoredState] = useState(start !== null);
  // Whether the back end has the panel docked, as far as this page told it.
  const docked = useRef(false);

  // Every later change: the device record and the back end's docking. It
  // comes before the restoring effect, so a restore in the mount's own pass
  // is not taken for a change back to the normal layout.
  useEffect(() => {
    if (!restored.current) return;
    void deviceStore().mutate((current) => ({ ...current, ...savedFlags(mode, collapsed) }));
    const dock = mode === "right-edge";
    if (dock === docked.current) return;
    docked.current = dock;
    if (dock) {
      void setDockBody(false)
        .catch(logFailure("set_dock_body"))
        .then(() => dockRightEdge())
        .catch(logFailure("dock_right_edge"));
      void prewarmRailMenu().catch(logFailure("prewarm_rail_menu"));
    } else {
      void undockPopover().catch(logFailure("undock_popover"));
    }
  }, [mode, collapsed]);

  useEffect(() => {
    if (restoring.current || !ready) return;
    restoring.current = true;
    const start = restoredLayout(device, dockingAllowed, desktop);
    withRailsFor(start.mode, () => {
      restored.current = true;
      setRestoredState(true);
      setModeState(start.mode);
      setCollapsedState(start.collapsed);
      if (dockingAllowed) void setDockCollapsed(start.collapsed).catch(logFailure("set_dock_collapsed"));
      if (start.dock === "flag") {
        docked.current = true;
        void setDocked(true).catch(logFailure("set_docked"));
      }
    });
    // A full docking follows from the effect above, as any later change does.
  }, [ready, device, dockingAllowed, desktop]);

  // Docking turned off in the settings while docked.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- follows the setting another window changed.
    if (!dockingAllowed && mode === "right-edge") setModeState("normal");
  }, [dockingAllowed, mode]);

  const isDocked = mode === "right-edge";
  useEffect(() => {
    if (isDocked) void setDockBody(bodyShown).catch(logFailure("set_dock_body"));
  }, [isDocked, bodyShown]);

  const pinnedByDock = isDocked && collapsed;
  const firstPin = useRef(true);
  useEffect(() => {
    if (firstPin.current) {
      firstPin.current = false;
      if (!pinnedByDock) return;
    }
    // While docked and collapsed the panel stays pinned; the user's pin comes back after.
    void setPinned(pinnedByDock || pinned).catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the dock's own pin is sent here; the user's pin button sends its own.
  }, [pinnedByDock]);

  const setMode = useCallback(
    (next: PanelMode) => {
      if (available.includes(next)) withRailsFor(next, () => setModeState(next));
    },
    [available],
  );
  const setCollapsed = useCallback((next: boolean) => {
    setCollapsedState(next);
    void setDockCollapsed(next).catch(logFailure("set_dock_collapsed"));
  }, []);

  return { mode, restored: restoredState, rails, available, collapsed, setMode, cycle: () => setMode(nextMode(mode, available)), setCollapsed };
}
