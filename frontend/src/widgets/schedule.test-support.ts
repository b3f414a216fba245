// A log and timers that only record, for the tests of the schedules that
// push to the back end: the test runs a timer by hand.
export function recordedRuntime() {
  const timers: { run: () => void; ms: number; cleared: boolean }[] = [];
  const lines: string[] = [];
  return {
    timers,
    lines,
    log: {
      info: (m: string) => void lines.push(`info ${m}`),
      warn: (m: string) => void lines.push(`warn ${m}`),
      error: (m: string) => void lines.push(`error ${m}`),
    },
    setTimer: (run: () => void, ms: number) => {
      const timer = { run, ms, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer: unknown) => void ((timer as { cleared: boolean }).cleared = true),
  };
}
