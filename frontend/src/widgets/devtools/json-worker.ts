import { checkJson, formatJson, type FormatMode, type IndentStyle, type JsonNotes } from "./json";
import type { Result } from "./result";

// Checks and formats JSON off the page's thread once the text is large, so
// a pasted multi-megabyte payload does not freeze the panel. Small texts
// are answered at once.

export const OFFLOAD_CHARS = 100_000;

export type JsonRequest = { op: "check"; text: string } | { op: "format"; text: string; mode: FormatMode; indent: IndentStyle };
export type JsonAnswer = { op: "check"; result: Result<JsonNotes> } | { op: "format"; result: Result<string> };

export function answerJsonRequest(request: JsonRequest): JsonAnswer {
  if (request.op === "check") return { op: "check", result: checkJson(request.text) };
  return { op: "format", result: formatJson(request.text, request.mode, request.indent) };
}

export interface JsonWorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

interface Pending {
  seq: number;
  request: JsonRequest;
  resolve(answer: JsonAnswer | null): void;
}

// One request at a time; a newer one answers the older with null.
export class JsonOffload {
  private worker: JsonWorkerLike | null = null;
  private pending: Pending | null = null;
  private seq = 0;
  private workerFailed = false;

  constructor(private readonly createWorker: (() => JsonWorkerLike) | null) {}

  run(request: JsonRequest): Promise<JsonAnswer | null> {
    if (this.pending !== null) {
      this.pending.resolve(null);
      this.pending = null;
      this.stopWorker();
    }
    if (request.text.length < OFFLOAD_CHARS) return Promise.resolve(answerJsonRequest(request));
    const worker = this.ensureWorker();
    // Without a worker the work is done here: it is linear, it cannot hang.
    if (worker === null) return Promise.resolve(answerJsonRequest(request));
    return new Promise((resolve) => {
      const pending = { seq: ++this.seq, request, resolve };
      this.pending = pending;
      worker.postMessage({ seq: pending.seq, request });
    });
  }

  dispose(): void {
    this.pending?.resolve(null);
    this.pending = null;
    this.stopWorker();
  }

  private ensureWorker(): JsonWorkerLike | null {
    if (this.worker !== null) return this.worker;
    if (this.createWorker === null || this.workerFailed) return null;
    try {
      const worker = this.createWorker();
      worker.onmessage = (event) => {
        const { seq, answer } = event.data as { seq: number; answer: JsonAnswer };
        if (worker !== this.worker || this.pending === null || seq !== this.pending.seq) return;
        const pending = this.pending;
        this.pending = null;
        pending.resolve(answer);
      };
      worker.onerror = () => {
        if (worker !== this.worker) return;
        this.stopWorker();
        const pending = this.pending;
        this.pending = null;
        this.workerFailed = true;
        if (pending !== null) pending.resolve(answerJsonRequest(pending.request));
      };
      this.worker = worker;
      return worker;
    } catch {
      return null;
    }
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
  }
}

export function browserJsonOffload(): JsonOffload {
  return new JsonOffload(
    typeof Worker === "undefined" ? null : () => new Worker(new URL("./json.worker.ts", import.meta.url), { type: "module" }) as unknown as JsonWorkerLike,
  );
}
