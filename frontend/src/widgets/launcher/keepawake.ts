import { useEffect, useState } from "react";
import type { Translator } from "../../i18n";
import { holdOptsFrom, keepAwakeClient, validScreensIdleMin, INACTIVE, type KeepAwakePrefs, type KeepAwakeState } from "./client";
import { remainingText } from "./model";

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

const twoDigits = (n: number) => String(n).padStart(2, "0");

// The popup's card: what the hold is doing and what a click does. A hold the
// system cannot keep says so, as the status bar does.
export function awakeCardTexts(t: Translator["t"], state: KeepAwakeState, now: number, lastSeconds: number | null): { title: string; subtitle: string } {
  if (!state.active)
    return {
      title: t("launcher.awake.off"),
      subtitle: t("launcher.awake.tapToStart", { duration: lastSeconds === null ? t("launcher.awake.untilOff") : remainingText(lastSeconds * 1000) }),
    };
  if (state.suspended) return { title: t("launcher.awake.paused"), subtitle: t("launcher.awake.pausedHint") };
  if (state.unavailable) return { title: t("keepAwake.unavailable"), subtitle: t("keepAwake.hintUnavailable") };
  if (state.until === null) return { title: t("launcher.awake.awake"), subtitle: t("launcher.awake.untilYouTurnOff") };
  const until = new Date(state.until);
  return {
    title: remainingText(state.until - now),
    subtitle: t("launcher.awake.awakeUntil", { time: `${twoDigits(until.getHours())}:${twoDigits(until.getMinutes())}` }),
  };
}
