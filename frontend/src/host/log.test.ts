import { describe, expect, it } from "vitest";
import { stackLocation } from "./log";

describe("stackLocation", () => {
  const v8 = [
    "Error",
    "    at send (http://127.0.0.1:1/assets/index-AbC.js:10:20)",
    "    at logWarn (http://127.0.0.1:1/assets/index-AbC.js:11:5)",
    "    at http://127.0.0.1:1/assets/index-AbC.js:99:7",
  ].join("\n");
  const webkit = [
    "send@http://127.0.0.1:1/assets/index-AbC.js:10:20",
    "logWarn@http://127.0.0.1:1/assets/index-AbC.js:11:5",
    "@http://127.0.0.1:1/assets/index-AbC.js:99:7",
  ].join("\n");

  it.each([
    { engine: "v8", stack: v8, skip: 1, expected: "logWarn@http://127.0.0.1:1/assets/index-AbC.js:11:5" },
    { engine: "v8 anonymous", stack: v8, skip: 2, expected: "<anonymous>@http://127.0.0.1:1/assets/index-AbC.js:99:7" },
    { engine: "webkit", stack: webkit, skip: 1, expected: "logWarn@http://127.0.0.1:1/assets/index-AbC.js:11:5" },
    { engine: "webkit anonymous", stack: webkit, skip: 2, expected: "<anonymous>@http://127.0.0.1:1/assets/index-AbC.js:99:7" },
    { engine: "too deep", stack: v8, skip: 5, expected: undefined },
    { engine: "no stack", stack: undefined, skip: 0, expected: undefined },
  ])("$engine", ({ stack, skip, expected }) => {
    expect(stackLocation(stack, skip)).toBe(expected);
  });
});
