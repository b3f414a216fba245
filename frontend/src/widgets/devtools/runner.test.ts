import { describe, expect, it } from "vitest";
import { JsonOffload, OFFLOAD_CHARS, type JsonWorkerLike } from "./json-worker";
import { answerRegexRequest, RegexRunner, REGEX_TIMEOUT_MS, type WorkerLike } from "./regex-runner";

// A worker whose answers the test hands out by hand.
class FakeWorker implements WorkerLike, JsonWorkerLike {
  posted: unknown[] = [];
  terminated = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  send(data: unknown) {
    this.onmessage?.({ data });
  }
  answerLast() {
    const { seq, request } = this.posted[this.posted.length - 1] as { seq: number; request: Parameters<typeof answerRegexRequest>[0] };
    this.send({ seq, outcome: answerRegexRequest(request) });
  }
}

function harness({ failCreate = false } = {}) {
  const workers: FakeWorker[] = [];
  const timers: { run: () => void; ms: number; cleared: boolean }[] = [];
  const warnings: string[] = [];
  const runner = new RegexRunner({
    createWorker: () => {
      if (failCreate) throw new Error("Worker is not defined");
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    setTimer: (run, ms) => {
      const timer = { run, ms, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => {
      (timer as { cleared: boolean }).cleared = true;
    },
    warn: (message) => warnings.push(message),
  });
  return { runner, workers, timers, warnings };
}

describe("RegexRunner", () => {
  it("answers once the worker is ready, with the time limit counted from the post", async () => {
    const { runner, workers, timers } = harness();
    const outcome = runner.run({ pattern: "a(b)?", flags: "", text: "ab a" });
    expect(workers[0]!.posted).toEqual([]);
    workers[0]!.send({ ready: true });
    expect(timers).toHaveLength(1);
    expect(timers[0]!.ms).toBe(REGEX_TIMEOUT_MS);
    workers[0]!.answerLast();
    expect(await outcome).toMatchObject({ kind: "matches", result: { ok: true, value: { matches: [{ text: "ab" }, { text: "a", groups: [undefined] }] } } });
    expect(timers[0]!.cleared).toBe(true);
  });

  it("cuts a run that does not answer in time and ends its worker", async () => {
    const { runner, workers, timers } = harness();
    const outcome = runner.run({ pattern: "(a+)+$", flags: "", text: `${"a".repeat(30)}b` });
    workers[0]!.send({ ready: true });
    timers[0]!.run();
    expect(await outcome).toEqual({ kind: "timeout" });
    expect(workers[0]!.terminated).toBe(true);
    // The next run gets a fresh worker.
    const next = runner.run({ pattern: "b", flags: "", text: "b" });
    workers[1]!.send({ ready: true });
    workers[1]!.answerLast();
    expect(await next).toMatchObject({ kind: "matches" });
  });

  it("a newer run supersedes the older and ignores its late answer", async () => {
    const { runner, workers } = harness();
    const first = runner.run({ pattern: "a", flags: "", text: "a" });
    workers[0]!.send({ ready: true });
    const second = runner.run({ pattern: "b", flags: "", text: "bb", replacement: "c" });
    expect(await first).toEqual({ kind: "superseded" });
    expect(workers[0]!.terminated).toBe(true);
    workers[0]!.send({ seq: 1, outcome: { kind: "matches", result: { ok: true, value: { matches: [], truncated: 0 } } } });
    workers[1]!.send({ ready: true });
    workers[1]!.answerLast();
    expect(await second).toEqual({ kind: "replaced", result: { ok: true, value: { replaced: "cc", count: 2 } } });
  });

  it("refuses to run where no worker can start, and says why in the log", async () => {
    const { runner, warnings } = harness({ failCreate: true });
    expect(await runner.run({ pattern: "a", flags: "", text: "a" })).toEqual({ kind: "unavailable", detail: "Worker is not defined" });
    expect(warnings).toEqual(["regex: sin worker, no se corre la expresión (Worker is not defined)"]);
  });

  it("refuses when the worker fails instead of running on the page", async () => {
    const { runner, workers } = harness();
    const outcome = runner.run({ pattern: "a", flags: "", text: "a" });
    workers[0]!.onerror?.({ message: "script failed" });
    expect(await outcome).toEqual({ kind: "unavailable", detail: "script failed" });
  });

  it("answers an empty pattern without a worker", async () => {
    const { runner, workers } = harness();
    expect(await runner.run({ pattern: "", flags: "", text: "x", replacement: "y" })).toEqual({
      kind: "replaced",
      result: { ok: true, value: { replaced: "x", count: 0 } },
    });
    expect(workers).toHaveLength(0);
  });

  it("dispose ends the worker and the pending run", async () => {
    const { runner, workers } = harness();
    const outcome = runner.run({ pattern: "a", flags: "", text: "a" });
    runner.dispose();
    expect(await outcome).toEqual({ kind: "superseded" });
    expect(workers[0]!.terminated).toBe(true);
  });
});

describe("JsonOffload", () => {
  it("answers small texts at once and sends large ones to the worker", async () => {
    const workers: FakeWorker[] = [];
    const offload = new JsonOffload(() => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    });
    expect(await offload.run({ op: "check", text: "[1]" })).toEqual({ op: "check", result: { ok: true, value: { lossy: [], duplicateKeys: [] } } });
    expect(workers).toHaveLength(0);
    const big = JSON.stringify({ items: "x".repeat(OFFLOAD_CHARS) });
    const older = offload.run({ op: "check", text: big });
    const newer = offload.run({ op: "format", text: big, mode: "minify", indent: 2 });
    expect(await older).toBeNull();
    const { seq } = workers[1]!.posted[0] as { seq: number };
    workers[1]!.send({ seq, answer: { op: "format", result: { ok: true, value: big } } });
    expect(await newer).toEqual({ op: "format", result: { ok: true, value: big } });
  });

  it("does the work here when the worker breaks", async () => {
    const worker = new FakeWorker();
    const offload = new JsonOffload(() => worker);
    const big = `[${"1,".repeat(OFFLOAD_CHARS)}1]`;
    const answer = offload.run({ op: "format", text: big, mode: "minify", indent: 2 });
    worker.onerror?.({});
    expect(await answer).toEqual({ op: "format", result: { ok: true, value: big } });
  });
});
