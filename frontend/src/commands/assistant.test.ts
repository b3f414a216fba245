import { describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const assistant = await import("./assistant");

describe("assistant wrappers", () => {
  it.each([
    ["without arguments", () => assistant.claudeUsageScan(), { sinceMs: null, dayStartMs: null }],
    ["with both", () => assistant.claudeUsageScan(10, 0), { sinceMs: 10, dayStartMs: 0 }],
  ])("claudeUsageScan %s", async (_name, run, payload) => {
    invoke.mockReset();
    invoke.mockResolvedValue({ available: false });
    await expect(run()).resolves.toEqual({ available: false });
    expect(invoke).toHaveBeenCalledWith("claude_usage_scan", payload);
  });
});
