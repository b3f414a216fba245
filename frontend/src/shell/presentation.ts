import { useEffect, useState } from "react";
import { presentationState, type PresentationSeen, type PresentationState } from "../commands/presentation";
import { listen } from "../host";
import { describeError, moduleLogger } from "../log";
import { safeUnlisten } from "../log/safe-unlisten";
import { usePopoverVisible } from "./visibility";

// The front end's copy of the presentation mode: fetched when a view that
// shows it mounts, replaced by every "presentation-changed", and fetched
// again every 4 s while the popover is on screen.

export const PRESENTATION_REFRESH_MS = 4_000;

export const PRESENTATION_OFF: PresentationState = {
  manual: false,
  auto: false,
  on: false,
  manual_left_ms: 0,
  auto_detect: false,
  seen: "nothing",
  defer_in_games: false,
  defers: false,
};

const SEEN: readonly PresentationSeen[] = ["nothing", "fullscreen", "game"];

// A payload as the back end sends it; anything missing or of another type reads as off.
export function presentationFrom(value: unknown): PresentationState {
  if (value === null || typeof value !== "object") return PRESENTATION_OFF;
  const raw = value as Record<string, unknown>;
  const flag = (key: keyof PresentationState) => raw[key] === true;
  const left = raw.manual_left_ms;
  return {
    manual: flag("manual"),
    auto: flag("auto"),
    on: flag("on"),
    manual_left_ms: typeof left === "number" && Number.isFinite(left) && left > 0 ? left : 0,
    auto_detect: flag("auto_detect"),
    seen: SEEN.includes(raw.seen as PresentationSeen) ? (raw.seen as PresentationSeen) : "nothing",
    defer_in_games: flag("defer_in_games"),
    defers: flag("defers"),
  };
}

// Whole minutes left of manual mode, rounded up; 0 when it is off.
export function presentationMinutesLeft(state: PresentationState): number {
  return state.manual ? Math.ceil(state.manual_left_ms / 60_000) : 0;
}

// What the status bar shows: nothing while the mode is off; a button that
// ends manual mode; else a label that tells deferring from detection.
export type PresentationBadge = "manual" | "defer" | "auto" | null;

export function presentationBadge(state: PresentationState): PresentationBadge {
  if (!state.on) return null;
  if (state.manual) return "manual";
  return state.defers ? "defer" : "auto";
}

// On through the automatic detection alone, not deferring.
export function presentationAutoActive(state: PresentationState): boolean {
  return state.auto && state.auto_detect && !state.defers;
}

type Listener = (state: PresentationState) => void;

const log = moduleLogger("presentation");

class PresentationClient {
  private state: PresentationState = PRESENTATION_OFF;
  private readonly listeners = new Set<Listener>();
  private unlisten: Promise<() => Promise<void>> | null = null;

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    if (!this.unlisten) {
      const pending = listen<unknown>("presentation-changed", (event) => this.set(presentationFrom(event.payload)));
      pending.catch((error: unknown) => log.warn(`presentation-changed: ${describeError(error)}`));
      this.unlisten = pending;
    }
    listener(this.state);
    void this.refresh();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0 && this.unlisten) {
        safeUnlisten(this.unlisten);
        this.unlisten = null;
      }
    };
  }

  async refresh(): Promise<void> {
    try {
      this.set(presentationFrom(await presentationState()));
    } catch (error) {
      log.warn(`presentation_state: ${describeError(error)}`);
    }
  }

  private set(state: PresentationState): void {
    this.state = state;
    for (const listener of this.listeners) listener(state);
  }
}

let client: PresentationClient | null = null;

export function presentationClient(): PresentationClient {
  client ??= new PresentationClient();
  return client;
}

export function usePresentation(): PresentationState {
  const [state, setState] = useState<PresentationState>(PRESENTATION_OFF);
  const visible = usePopoverVisible();
  useEffect(() => presentationClient().subscribe(setState), []);
  useEffect(() => {
    if (!visible) return;
    const timer = setInterval(() => void presentationClient().refresh(), PRESENTATION_REFRESH_MS);
    return () => clearInterval(timer);
  }, [visible]);
  return state;
}
