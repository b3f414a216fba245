import { describeError, logCaughtError } from "./index";
import type { UnlistenFn } from "../host/events";

// Accepts the unlisten function or the promise `listen` answers; a failure is
// logged and the listener stays alive. Never throws.
export function safeUnlisten(unlisten: UnlistenFn | Promise<UnlistenFn>): void {
  const fail = (error: unknown) => logCaughtError("unlisten", `no pude dar de baja un listener: ${describeError(error)} — queda vivo`);
  const call = (fn: UnlistenFn) => {
    try {
      const result: unknown = fn();
      if (result instanceof Promise) result.catch(fail);
    } catch (error) {
      fail(error);
    }
  };
  if (unlisten instanceof Promise) unlisten.then(call, fail);
  else call(unlisten);
}
