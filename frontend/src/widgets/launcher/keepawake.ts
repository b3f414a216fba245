import { useEffect, useState } from "react";
import { holdOptsFrom, keepAwakeClient, validScreensIdleMin, INACTIVE, type KeepAwakePrefs, type KeepAwakeState } from "./client";

// The window's keep-awake state as a hook, and what the popup and the
// actions build from the stored preferences.

export function useKeepAwake(): KeepAwakeState {
  const [state, setState] = useState<KeepAwakeState>(INACTIVE);
  useEffect(() => keepAwakeClient().subscribe(setState), []);
  return state;
}

export function prefsHoldOpts(prefs: Partial<KeepAwakePrefs>, whileProcess: string | null = null) {
  return holdOptsFrom(prefs, whileProcess);
}

export function storedScreens(prefs: Partial<KeepAwakePrefs>): number | null {
  return validScreensIdleMin(prefs.screensIdleMin);
}

export function validLastSeconds(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 1 ? Math.round(value) : null;
}
