import { useEffect, useRef, useState } from "react";
import { currentWindow, listen } from "../host";
import { safeUnlisten } from "../log/safe-unlisten";
import { suspendHeld } from "../lib/suspend-hold";
import { setPopoverVisible as setVisible } from "../widgets/popover-shown";

export { useSuspendHold } from "../lib/suspend-hold";
export { usePopoverVisible } from "../widgets/popover-shown";

// Whether the panel is on screen, and its suspension: 300,000 ms after it
// was hidden the body unmounts every widget, unless media plays or a widget
// holds it awake.

export const SUSPEND_AFTER_MS = 300_000;

function onScreen(): Promise<boolean> {
  const window = currentWindow();
  return Promise.all([window.isVisible(), window.isMinimized()]).then(([shown, minimised]) => shown && !minimised);
}

function mediaPlaying(): boolean {
  return [...document.querySelectorAll<HTMLMediaElement>("audio, video")].some((media) => !media.paused && !media.ended);
}

// `following` turns true once the panel hears the back end's shown and hidden events.
export function useSuspension(pinned: boolean, closeOverlays: () => void): { visible: boolean; suspended: boolean; following: boolean } {
  const [visible, setVisibleState] = useState(true);
  const [suspended, setSuspended] = useState(false);
  const [following, setFollowing] = useState(false);
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;
  const closeRef = useRef(closeOverlays);
  closeRef.current = closeOverlays;

  useEffect(() => {
    let live = true;
    void onScreen().then(
      (shown) => {
        if (!live) return;
        setVisibleState(shown);
        setVisible(shown);
      },
      () => undefined,
    );
    const shown = listen("popover-shown", () => {
      setVisibleState(true);
      setVisible(true);
      setSuspended(false);
    });
    const hidden = listen("popover-hidden", () => {
      setVisibleState(false);
      setVisible(false);
      if (!pinnedRef.current) closeRef.current();
    });
    void Promise.all([shown, hidden]).then(
      () => {
        if (live) setFollowing(true);
      },
      () => undefined,
    );
    return () => {
      live = false;
      safeUnlisten(shown);
      safeUnlisten(hidden);
    };
  }, []);

  useEffect(() => {
    if (visible) return;
    let timer: ReturnType<typeof setTimeout>;
    const check = () => {
      if (suspendHeld() || mediaPlaying()) {
        timer = setTimeout(check, SUSPEND_AFTER_MS);
        return;
      }
      void onScreen().then(
        (shown) => {
          if (!shown) setSuspended(true);
        },
        () => undefined,
      );
    };
    timer = setTimeout(check, SUSPEND_AFTER_MS);
    return () => clearTimeout(timer);
  }, [visible]);

  return { visible, suspended, following };
}
