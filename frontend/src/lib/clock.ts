// The page's one source of "now" and of timers, so tests can set the time
// and run timers without waiting.

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

let current: Clock = systemClock;

export const clock = (): Clock => current;
export const now = (): number => current.now();

// Puts `replacement` in place and answers the one it replaced.
export function setClock(replacement: Clock): Clock {
  const previous = current;
  current = replacement;
  return previous;
}
