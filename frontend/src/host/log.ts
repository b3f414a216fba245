import { invoke } from "./invoke";

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

export interface LogOptions {
  file?: string;
  line?: number;
  keyValues?: Record<string, string>;
}

// "<function>@<file>:<line>:<column>" of the stack frame `skip` frames below
// the top, read from either engine's stack format:
//   V8:     "    at fn (http://h/assets/x.js:1:2)" / "    at http://h/x.js:1:2"
//   WebKit: "fn@http://h/assets/x.js:1:2"
export function stackLocation(stack: string | undefined, skip: number): string | undefined {
  if (!stack) return undefined;
  const frames = stack
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => /:\d+:\d+\)?$/.test(line));
  const frame = frames[skip];
  if (frame === undefined) return undefined;
  const v8 = /^at (?:(.+?) \()?(.+):(\d+):(\d+)\)?$/.exec(frame);
  if (v8) return `${v8[1] ?? "<anonymous>"}@${v8[2]}:${v8[3]}:${v8[4]}`;
  const webkit = /^(.*?)@(.+):(\d+):(\d+)$/.exec(frame);
  if (webkit) return `${webkit[1] || "<anonymous>"}@${webkit[2]}:${webkit[3]}:${webkit[4]}`;
  return undefined;
}

// One record for the host's logging service; it writes it with the target
// "webview::<label>". `location` is the caller's position.
export function hostLog(level: LogLevel, message: string, location: string | undefined, options: LogOptions = {}): Promise<void> {
  return invoke<null>("plugin:log|log", {
    level,
    message,
    location,
    file: options.file,
    line: options.line,
    keyValues: options.keyValues,
  }).then(() => undefined);
}
