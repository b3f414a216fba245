import { answerRegexRequest, type RegexRequest } from "./regex-runner";

// The worker of the regular-expression runner: one answer per request.
const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event: MessageEvent) => {
  const { seq, request } = event.data as { seq: number; request: RegexRequest };
  scope.postMessage({ seq, outcome: answerRegexRequest(request) });
};
scope.postMessage({ ready: true });
