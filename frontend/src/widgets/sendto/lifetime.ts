// The panel's mounted flag and the timers that end with it.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { clock, type TimerHandle } from "../../lib/clock";

export interface Lifetime {
  // False once the panel is gone; late answers check it before they set state.
  mounted: RefObject<boolean>;
  // Runs `run` after `ms` unless the panel has gone by then.
  later(ms: number, run: () => void): void;
}

export function useLifetime(): Lifetime {
  const mounted = useRef(true);
  const timers = useRef(new Set<TimerHandle>());

  const later = useCallback((ms: number, run: () => void) => {
    const timer = clock().setTimeout(() => {
      timers.current.delete(timer);
      if (mounted.current) run();
    }, ms);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      for (const timer of pending) clock().clearTimeout(timer);
    };
  }, []);

  return { mounted, later };
}
