import { Hold } from "../host/hold";

// Work of the window that its first painted frame does not need (telling the
// host what the tray shows, one-time questions) waits for that frame. Until
// the boot holds it, nothing waits.
const frame = new Hold();

export function holdUntilFirstFrame(until: Promise<unknown>): void {
  frame.until(until);
}

export function afterFirstFrame(run: () => void): void {
  void firstFramePainted().then(run);
}

// Settles once the first frame is painted (at once when nothing holds it).
export function firstFramePainted(): Promise<void> {
  return (frame.current() ?? Promise.resolve()).then(() => undefined);
}
