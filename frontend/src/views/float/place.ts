import { useEffect } from "react";
import { currentWindow, listen } from "../../host";

export const REST_MS = 400;

export interface WindowPlace {
  // Outer position and inner size, logical.
  x: number;
  y: number;
  width: number;
  height: number;
}

// Reports where the window came to rest: once, 400 ms after the last move or
// resize (and once on start when `atStart`), in logical pixels.
export function useWindowPlace(report: (place: WindowPlace) => Promise<void> | void, atStart = false): void {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const settle = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        const window = currentWindow();
        void Promise.all([window.scaleFactor(), window.outerPosition(), window.innerSize()]).then(([scale, position, size]) => {
          const factor = scale > 0 ? scale : 1;
          return report({ x: position.x / factor, y: position.y / factor, width: size.width / factor, height: size.height / factor });
        });
      }, REST_MS);
    };
    if (atStart) settle();
    const stops = [listen("trovane://moved", settle), listen("trovane://resized", settle)];
    return () => {
      if (timer !== null) clearTimeout(timer);
      for (const stop of stops) void stop.then((unlisten) => unlisten());
    };
    // The report is read when the timer fires; a new one needs no new listeners.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
