// Rules of the guided tour, the coach hints and the support heart.

export const TOUR_STEPS = [
  { id: "tabs", anchor: "tabs" },
  { id: "catalog", anchor: "catalog" },
  { id: "config", anchor: "widget" },
  { id: "palette", anchor: "search" },
] as const;

export type TourStepId = (typeof TOUR_STEPS)[number]["id"];

// The next step at or after `from` whose anchor is on the page; -1 when none.
export function nextPresentStep(from: number, present: (anchor: string) => boolean): number {
  for (let i = from; i < TOUR_STEPS.length; i += 1) if (present(TOUR_STEPS[i]!.anchor)) return i;
  return -1;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const HOLE_PAD = 6;
const TIP_GAP = 8;
const TIP_ROOM = 120;
const HINT_ROOM = 90;

// The hole around an anchor and where the tip goes, in page pixels (the
// zoom divided out). The tip goes under the anchor when there is room, else
// over it; an anchor too tall for either (a long first widget) gets the tip
// at the foot of the viewport, so it never leaves the screen. `tipHeight` is
// the tip's own height once drawn.
export function tourLayout(
  anchor: Box,
  zoom: number,
  viewportHeight: number | null,
  tipHeight = TIP_ROOM,
): { hole: Box; tipTop: number | null; tipBottom: number | null } {
  const z = zoom > 0 ? zoom : 1;
  const box = { left: anchor.left / z, top: anchor.top / z, width: anchor.width / z, height: anchor.height / z };
  const height = (viewportHeight ?? 640 * z) / z;
  const hole = { left: box.left - HOLE_PAD, top: box.top - HOLE_PAD, width: box.width + 2 * HOLE_PAD, height: box.height + 2 * HOLE_PAD };
  const bottom = box.top + box.height;
  if (bottom + TIP_ROOM <= height) return { hole, tipTop: bottom + HOLE_PAD + TIP_GAP, tipBottom: null };
  const above = box.top - HOLE_PAD - TIP_GAP;
  if (above - Math.max(tipHeight, 0) >= TIP_GAP) return { hole, tipTop: null, tipBottom: height - above };
  return { hole, tipTop: null, tipBottom: TIP_GAP };
}

// A coach hint sits centred under its anchor, or above it without room below.
export function hintPlacement(anchor: Box, viewportHeight: number): { centre: number; top: number | null; bottom: number | null } {
  const centre = anchor.left + anchor.width / 2;
  const bottom = anchor.top + anchor.height;
  if (bottom + HINT_ROOM <= viewportHeight) return { centre, top: bottom + TIP_GAP, bottom: null };
  return { centre, top: null, bottom: viewportHeight - anchor.top + TIP_GAP };
}

export interface CoachFacts {
  tourCompleted?: boolean;
  coachEverConfigured?: boolean;
  coachEverPalette?: boolean;
  coachConfigHintDone?: boolean;
  coachPaletteHintDone?: boolean;
}

export const COACH_MIN_OPENS = 3;

export function coachHintDue(firstrun: CoachFacts, opens: number): "config" | "palette" | null {
  if (firstrun.tourCompleted === true || opens < COACH_MIN_OPENS) return null;
  if (firstrun.coachConfigHintDone !== true && firstrun.coachEverConfigured !== true) return "config";
  if (firstrun.coachPaletteHintDone !== true && firstrun.coachEverPalette !== true) return "palette";
  return null;
}

export const HEART_HIDE_MS = 2_592_000_000;

export function heartDue(opens: number, hiddenUntil: unknown, nowMs: number): boolean {
  return opens >= COACH_MIN_OPENS && (typeof hiddenUntil !== "number" || hiddenUntil <= nowMs);
}

// The opening count: the device's, else the legacy firstrun one, else 0.
export function openingCount(deviceOpens: unknown, firstrunOpens: unknown): number {
  if (typeof deviceOpens === "number") return deviceOpens;
  return typeof firstrunOpens === "number" ? firstrunOpens : 0;
}

export function supportPageUrl(base: string, content?: string): string {
  const url = new URL(base);
  url.searchParams.set("utm_source", "trovane");
  url.searchParams.set("utm_medium", "app");
  url.searchParams.set("utm_campaign", "support");
  if (content) url.searchParams.set("utm_content", content);
  return url.href;
}
