import { setEffectiveProfile } from "../commands/config";
import { emit, listen } from "../host/events";
import { currentLabel } from "../host/location";
import { afterFirstFrame } from "../lib/first-frame";
import { moduleLogger } from "../log";
import { activeProfileId, awaitPendingWrites, onProfileChange } from "../store";
import { createProfileAnnouncer } from "./announcer";
import { FlushHandshake } from "./flush";

// What every window's boot installs of the profiles, apart from index.ts so
// that the boot does not bring the profile switch into the entry chunk.

const log = moduleLogger("profiles");

export const handshake = new FlushHandshake({
  listen,
  emit,
  awaitPendingWrites,
  label: currentLabel,
  setTimer: (run, delayMs) => setTimeout(run, delayMs),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

export function answerFlushRequests(): void {
  void handshake.answerFlushRequests().catch((error: unknown) => log.error(`no pude escuchar profile-will-change: ${String(error)}`));
}

// The store client's profile listener for the back end: it learns this window's
// profile once it is known and the first frame is painted, and every change
// after it, in order.
export function installProfileAnnouncer(): void {
  const announce = createProfileAnnouncer(setEffectiveProfile, moduleLogger("profile-announce").error);
  onProfileChange((id) => afterFirstFrame(() => void announce(id)));
  void activeProfileId();
}
