import { describe, expect, it, vi } from "vitest";
import { lazyService } from "./lazy-service";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("lazyService", () => {
  it.each([
    ["stopped after its code arrived", true, 1, 1],
    ["stopped before its code arrived", false, 0, 0],
  ])("%s", async (_name, settleFirst, starts, stops) => {
    const stopService = vi.fn();
    const start = vi.fn(() => stopService);
    const stop = lazyService(() => Promise.resolve(start), vi.fn())();
    if (settleFirst) await settle();
    stop();
    await settle();
    expect(start).toHaveBeenCalledTimes(starts);
    expect(stopService).toHaveBeenCalledTimes(stops);
  });

  it("reports a chunk that fails to load", async () => {
    const onError = vi.fn();
    const stop = lazyService(() => Promise.reject(new Error("offline")), onError)();
    await settle();
    expect(onError).toHaveBeenCalledWith(new Error("offline"));
    expect(() => stop()).not.toThrow();
  });
});
