// Work of the window that its first painted frame does not need (telling the
// host what the tray shows, one-time questions) waits for that frame. Until
// the boot holds it, nothing waits.
let frame: Promise<void> = Promise.resolve();

export function holdUntilFirstFrame(until: Promise<unknown>): void {
  frame = until.then(
    () => undefined,
    () => undefined,
  );
}

export function afterFirstFrame(run: () => void): void {
  void frame.then(run);
}
