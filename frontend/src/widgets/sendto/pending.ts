// The one attachment path the agent action leaves for a panel that is not
// open yet, and the window event that hands it to one that is.

export const ATTACH_EVENT = "trovane:sendto-attach";

let pending: string | null = null;

export function setPendingAttachment(path: string | null): void {
  pending = path;
}

export function takePendingAttachment(): string | null {
  const path = pending;
  pending = null;
  return path;
}
