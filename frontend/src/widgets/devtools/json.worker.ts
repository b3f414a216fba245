import { answerJsonRequest, type JsonRequest } from "./json-worker";

// The worker that checks and formats large JSON texts.
const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event: MessageEvent) => {
  const { seq, request } = event.data as { seq: number; request: JsonRequest };
  scope.postMessage({ seq, answer: answerJsonRequest(request) });
};
