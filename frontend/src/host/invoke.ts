import { bridgeOrigin, pageLocation } from "./location";
import { Hold } from "./hold";

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export type Invoke = <T = unknown>(command: string, args?: InvokeArgs, options?: InvokeOptions) => Promise<T>;

export interface TransportDeps {
  fetch: typeof fetch;
  origin: () => string;
  token: () => string | null;
  // While it answers a promise, calls wait for it and then go in the order made.
  held?: () => Promise<void> | null;
}

export const TOKEN_HEADER = "X-Trovane-Token";

function isBytes(args: InvokeArgs): args is Uint8Array | ArrayBuffer {
  return args instanceof Uint8Array || args instanceof ArrayBuffer;
}

// The bridge answers its own refusals with a JSON text or plain text.
function describeBody(text: string): string {
  let detail = text.trim();
  try {
    const value: unknown = JSON.parse(detail);
    if (typeof value === "string") detail = value;
  } catch {
    // plain text
  }
  return detail === "" ? "" : ` ${detail}`;
}

// A command's own error (400) rejects with the back end's error value, a
// text in practice; every transport failure rejects with a text of ours.
export function createInvoke(deps: TransportDeps): Invoke {
  return async function invoke<T>(command: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
    const held = deps.held?.();
    if (held) await held;
    const headers: Record<string, string> = { ...options.headers };
    headers["Content-Type"] = isBytes(args) ? "application/octet-stream" : "application/json";
    headers[TOKEN_HEADER] = deps.token() ?? "";
    const body: BodyInit = isBytes(args) ? (args as BodyInit) : JSON.stringify(args);

    let response: Response;
    let text: string;
    try {
      response = await deps.fetch(`${deps.origin()}/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers,
        body,
        signal: options.signal,
      });
      text = await response.text();
    } catch (error) {
      throw `${command}: bridge unreachable (${error instanceof Error ? error.message : String(error)})`;
    }

    if (response.status === 200) {
      try {
        return JSON.parse(text) as T;
      } catch {
        throw `${command}: the answer is not JSON`;
      }
    }
    if (response.status === 400) {
      // The back end's error value; a body that is not JSON is passed on as text.
      let value: unknown = text;
      try {
        value = JSON.parse(text);
      } catch {
        // keep the raw text
      }
      throw value;
    }
    throw `${command}: HTTP ${response.status}${describeBody(text)}`;
  };
}

const callHold = new Hold();

// Calls made until `until` settles (the first frame) go out after it: each
// costs the page's main thread time that the frame would wait for.
export function holdCalls(until: Promise<unknown>): void {
  callHold.until(until);
}

export const invoke: Invoke = createInvoke({
  fetch: (input, init) => fetch(input, init),
  origin: bridgeOrigin,
  token: () => pageLocation().token,
  held: () => callHold.current(),
});
