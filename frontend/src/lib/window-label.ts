import { currentLabel } from "../host/location";

// This window's label as the cross-window calls see it: the empty text when
// it cannot be read, which counts as the popover.

export function windowLabel(): string {
  try {
    return currentLabel();
  } catch {
    return "";
  }
}

export const isMainLabel = (label: string): boolean => label === "main" || label === "";
export const hasLabel = (label: string): boolean => label !== "";
