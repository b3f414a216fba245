// Through the engines' module, so the runner shares its lazy chunk with the agent actions.
import { replaceRegex, runRegex, type RegexMatches, type RegexReplaced, type Result } from "./model";

// Runs regular expressions on a worker, so that a pattern that backtracks
// for ever cannot freeze the page: one run at a time, a newer run cancels
// the older one, and a run without an answer in time ends with its worker.
// Where no worker can run, the expression is not run at all.

export const REGEX_TIMEOUT_MS = 250;

export interface RegexRequest {
  pattern: string;
  flags: string;
  text: string;
  replacement?: string;
}

export type RegexOutcome =
  | { kind: "matches"; result: Result<RegexMatches> }
  | { kind: "replaced"; result: Result<RegexReplaced> }
  | { kind: "timeout" }
  | { kind: "superseded" }
  | { kind: "unavailable"; detail: string };

export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface RegexRunnerDeps {
  createWorker(): WorkerLike;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  warn(message: string): void;
}

// What the worker answers for one request; also its whole body.
export function answerRegexRequest(request: RegexRequest): RegexOutcome {
  if (request.replacement !== undefined) {
    return { kind: "replaced", result: replaceRegex(request.pattern, request.flags, request.text, request.replacement) };
  }
  return { kind: "matches", result: runRegex(request.pattern, request.flags, request.text) };
}

interface Pending {
  seq: number;
  request: RegexRequest;
  resolve(outcome: RegexOutcome): void;
  timer: unknown;
}

export class RegexRunner {
  private worker: WorkerLike | null = null;
  private ready = false;
  private pending: Pending | null = null;
  private seq = 0;

  constructor(private readonly deps: RegexRunnerDeps) {}

  run(request: RegexRequest): Promise<RegexOutcome> {
    if (request.pattern === "") {
      return Promise.resolve(
        request.replacement === undefined
          ? { kind: "matches", result: { ok: true, value: { matches: [], truncated: 0 } } }
          : { kind: "replaced", result: { ok: true, value: { replaced: request.text, count: 0 } } },
      );
    }
    if (this.pending !== null) {
      this.settle({ kind: "superseded" });
      this.stopWorker();
    }
    const worker = this.ensureWorker();
    if (typeof worker === "string") return Promise.resolve({ kind: "unavailable", detail: worker });
    return new Promise((resolve) => {
      this.pending = { seq: ++this.seq, request, resolve, timer: null };
      if (this.ready) this.post();
    });
  }

  dispose(): void {
    if (this.pending !== null) this.settle({ kind: "superseded" });
    this.stopWorker();
  }

  private ensureWorker(): WorkerLike | string {
    if (this.worker !== null) return this.worker;
    let worker: WorkerLike;
    try {
      worker = this.deps.createWorker();
    } catch (error) {
      const detail = error instanceof Error ? error.message : String(error);
      this.deps.warn(`regex: sin worker, no se corre la expresión (${detail})`);
      return detail;
    }
    this.worker = worker;
    this.ready = false;
    worker.onmessage = (event) => this.onMessage(worker, event.data);
    worker.onerror = (event) => {
      if (worker !== this.worker) return;
      const detail = event instanceof Error ? event.message : ((event as { message?: string } | null)?.message ?? "error");
      this.deps.warn(`regex: el worker falló, no se corre la expresión (${detail})`);
      this.stopWorker();
      this.settle({ kind: "unavailable", detail });
    };
    return worker;
  }

  private onMessage(worker: WorkerLike, data: unknown): void {
    if (worker !== this.worker) return;
    const message = data as { ready?: boolean; seq?: number; outcome?: RegexOutcome };
    if (message.ready === true) {
      this.ready = true;
      if (this.pending !== null && this.pending.timer === null) this.post();
      return;
    }
    if (this.pending === null || message.seq !== this.pending.seq || message.outcome === undefined) return;
    this.settle(message.outcome);
  }

  // The time limit counts from the moment the worker has the request.
  private post(): void {
    const pending = this.pending!;
    this.worker!.postMessage({ seq: pending.seq, request: pending.request });
    pending.timer = this.deps.setTimer(() => {
      if (this.pending !== pending) return;
      this.stopWorker();
      this.settle({ kind: "timeout" });
    }, REGEX_TIMEOUT_MS);
  }

  private settle(outcome: RegexOutcome): void {
    const pending = this.pending;
    if (pending === null) return;
    this.pending = null;
    if (pending.timer !== null) this.deps.clearTimer(pending.timer);
    pending.resolve(outcome);
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
    this.ready = false;
  }
}

export function browserRegexRunner(warn: (message: string) => void): RegexRunner {
  return new RegexRunner({
    createWorker: () => new Worker(new URL("./regex.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    warn,
  });
}
