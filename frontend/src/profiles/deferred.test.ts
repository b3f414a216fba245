import { describe, expect, it } from "vitest";
import { DEFAULT_COMMIT_DELAY_MS, DeferredCommits } from "./deferred";

function fakeTimers() {
  const pending = new Map<number, { run: () => void; delayMs: number }>();
  let next = 0;
  return {
    pending,
    timers: {
      set: (run: () => void, delayMs: number) => {
        pending.set(++next, { run, delayMs });
        return next;
      },
      clear: (handle: unknown) => void pending.delete(handle as number),
    },
    fireAll: () => {
      for (const [handle, timer] of [...pending]) {
        pending.delete(handle);
        timer.run();
      }
    },
  };
}

describe("deferred commits", () => {
  it("commits after the delay, once", async () => {
    const clock = fakeTimers();
    const commits = new DeferredCommits(clock.timers);
    const done: string[] = [];
    commits.schedule("tasks.a", () => done.push("a"));
    expect([...clock.pending.values()].map((timer) => timer.delayMs)).toEqual([DEFAULT_COMMIT_DELAY_MS]);
    expect(commits.hasPending("tasks.a")).toBe(true);
    clock.fireAll();
    await commits.flushAll();
    expect(done).toEqual(["a"]);
    expect(commits.hasPending("tasks.a")).toBe(false);
  });

  it("rescheduling a key commits the pending entry first", async () => {
    const clock = fakeTimers();
    const commits = new DeferredCommits(clock.timers);
    const done: string[] = [];
    const cancelFirst = commits.schedule("k", () => done.push("first"), 100);
    commits.schedule("k", () => done.push("second"), 100);
    expect(done).toEqual(["first"]);
    expect(cancelFirst()).toBe(false);
    expect(clock.pending.size).toBe(1);
  });

  it("cancel removes only its own pending entry", () => {
    const commits = new DeferredCommits(fakeTimers().timers);
    const done: string[] = [];
    const cancel = commits.schedule("k", () => done.push("x"));
    expect(cancel()).toBe(true);
    expect(cancel()).toBe(false);
    expect(commits.hasPending("k")).toBe(false);
    expect(done).toEqual([]);
  });

  it("flush all settles every entry and ignores failures", async () => {
    const clock = fakeTimers();
    const commits = new DeferredCommits(clock.timers);
    const done: string[] = [];
    commits.schedule("a", async () => {
      throw new Error("disk full");
    });
    commits.schedule("b", async () => void done.push("b"));
    await expect(commits.flushAll()).resolves.toBeUndefined();
    expect(done).toEqual(["b"]);
    expect(clock.pending.size).toBe(0);
    expect(commits.hasPending("a") || commits.hasPending("b")).toBe(false);
  });
});
