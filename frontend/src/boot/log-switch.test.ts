import { expect, it, vi } from "vitest";

const hostLog = vi.fn((..._args: unknown[]) => Promise.resolve());
vi.mock("../host/log", async (original) => ({
  ...(await original<typeof import("../host/log")>()),
  hostLog: (...args: unknown[]) => hostLog(...args),
}));

// The "app.config" record as a window sees it: changed by other windows.
let stored: Record<string, unknown> = { version: 1 };
const subscribe = vi.fn(() => () => {});
vi.mock("../records", async (original) => ({
  ...(await original<typeof import("../records")>()),
  appConfigStore: () => ({ get: () => stored, subscribe }),
}));

const { logInfo } = await import("../log");
const { installLoggingSwitch } = await import("./log-switch");

it("follows the logging key of app.config at every line", () => {
  installLoggingSwitch();
  expect(subscribe).toHaveBeenCalledOnce();
  const cases = [
    { config: { version: 1 }, written: true },
    { config: { version: 1, logging: false }, written: false },
    { config: { version: 1, logging: true }, written: true },
    { config: { version: 1, logging: "no" }, written: true },
  ];
  for (const { config, written } of cases) {
    hostLog.mockClear();
    stored = config;
    logInfo("line");
    expect(hostLog.mock.calls.length, JSON.stringify(config)).toBe(written ? 1 : 0);
  }
});
