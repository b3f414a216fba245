// A detached window's height follows its content for its first seconds.

export const FIT_FOR_MS = 4000;
export const FIT_TOLERANCE = 4;
export const SCREEN_SHARE = 0.85;
export const UNKNOWN_SCREEN_HEIGHT = 1000;

export interface FitInput {
  head: number;
  // The body's scroll height and padding, and its children's scroll height
  // and box height.
  bodyScroll: number;
  bodyPaddingY: number;
  rowGap: number;
  children: { scroll: number; height: number }[];
  screenHeight: number | null;
  current: number;
  lastSet: number | null;
  first: boolean;
}

export interface Fit {
  needed: number;
  childrenHeight: number;
  target: number;
  resize: boolean;
}

export function fitHeight(input: FitInput): Fit {
  const gaps = Math.max(0, input.children.length - 1) * input.rowGap;
  const childrenHeight = input.children.reduce((sum, child) => sum + Math.max(child.scroll, child.height), 0) + input.bodyPaddingY + gaps;
  const needed = Math.ceil(input.head + Math.max(input.bodyScroll, childrenHeight));
  const screen = input.screenHeight !== null && input.screenHeight > 0 ? input.screenHeight : UNKNOWN_SCREEN_HEIGHT;
  const target = Math.min(needed, Math.floor(screen * SCREEN_SHARE));
  const keep = Math.abs(target - input.current) <= FIT_TOLERANCE || (!input.first && target <= input.current) || target === input.lastSet;
  return { needed, childrenHeight: Math.ceil(childrenHeight), target, resize: !keep };
}
