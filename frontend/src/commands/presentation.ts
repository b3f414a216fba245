import { invoke } from "../host/invoke";

// The presentation mode: its state, the manual switch and its two settings.

export type PresentationSeen = "nothing" | "fullscreen" | "game";

export interface PresentationState {
  manual: boolean;
  auto: boolean;
  on: boolean;
  manual_left_ms: number;
  auto_detect: boolean;
  seen: PresentationSeen;
  defer_in_games: boolean;
  defers: boolean;
}

function send(command: string, on: boolean): Promise<void> {
  return invoke<null>(command, { on }).then(() => undefined);
}

export function presentationState(): Promise<PresentationState> {
  return invoke<PresentationState>("presentation_state", {});
}

// Manual mode; it turns itself off two hours after it was turned on.
export function setPresentationMode(on: boolean): Promise<void> {
  return send("set_presentation_mode", on);
}

export function setPresentationAutoDetect(on: boolean): Promise<void> {
  return send("set_presentation_auto_detect", on);
}

export function setDeferAlertsInGames(on: boolean): Promise<void> {
  return send("set_defer_alerts_in_games", on);
}
