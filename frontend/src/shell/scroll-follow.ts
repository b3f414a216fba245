import { useEffect, type RefObject } from "react";
import { scrollToShow } from "./rules";
import { pageZoom } from "../ui";

// After "go to widget": keep the widget's section in view while the panel
// settles (lazy bodies, fonts, the tab switch), until the user takes over.

const FOLLOW_EVERY_MS = 60;
const FOLLOW_AT_MOST_MS = 2200;
const MISSING_CHECKS = 5;
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);
export const PULSE_CLASS = "goto-pulse";

export interface ScrollTarget {
  id: string;
  // Changes on every request, so asking for the same widget again restarts.
  serial: number;
}

function isEditable(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]') !== null;
}

export function useScrollFollow(target: ScrollTarget | null, body: RefObject<HTMLElement | null>, done: () => void): void {
  useEffect(() => {
    const element = body.current;
    if (target === null || element === null) return;
    let seen = false;
    let missing = 0;
    let atRest = false;

    const tick = () => {
      const section = element.querySelector(`section[data-widget-id="${CSS.escape(target.id)}"]`);
      if (section === null) {
        if (seen && ++missing >= MISSING_CHECKS) stop();
        return;
      }
      seen = true;
      missing = 0;
      section.classList.add(PULSE_CLASS);
      const zoom = pageZoom();
      const delta = scrollToShow(section.getBoundingClientRect(), element.getBoundingClientRect(), zoom);
      atRest = Math.abs(delta) < 1;
      if (!atRest) element.scrollTop += delta;
    };
    const onUserScroll = () => stop();
    const onPointer = () => {
      if (atRest) stop();
    };
    const onKey = (event: KeyboardEvent) => {
      if (atRest && SCROLL_KEYS.has(event.key) && !isEditable(event.target)) stop();
    };

    const interval = setInterval(tick, FOLLOW_EVERY_MS);
    const timeout = setTimeout(() => stop(), FOLLOW_AT_MOST_MS);
    element.addEventListener("wheel", onUserScroll, { passive: true });
    element.addEventListener("touchmove", onUserScroll, { passive: true });
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    let stopped = false;
    function cleanup() {
      clearInterval(interval);
      clearTimeout(timeout);
      element!.removeEventListener("wheel", onUserScroll);
      element!.removeEventListener("touchmove", onUserScroll);
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
      element!.querySelectorAll(`.${PULSE_CLASS}`).forEach((node) => node.classList.remove(PULSE_CLASS));
    }
    function stop() {
      if (stopped) return;
      stopped = true;
      cleanup();
      done();
    }
    tick();
    return () => {
      if (!stopped) cleanup();
      stopped = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `done` only clears the caller's target, so a new one is not needed.
  }, [target, body]);
}
