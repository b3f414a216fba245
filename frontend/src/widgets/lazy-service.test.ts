// @vitest-environment jsdom
import { act, createElement, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { holdUntilFirstFrame } from "../lib/first-frame";
import { lazyPart, lazyService } from "./lazy-service";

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

describe("lazyPart", () => {
  it("fetches the part only once the first frame is painted, then draws it", async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    let paint!: () => void;
    holdUntilFirstFrame(new Promise<void>((resolve) => (paint = resolve)));
    const load = vi.fn(() => Promise.resolve(() => createElement("p", null, "part")));
    const Part = lazyPart(load);
    const container = document.createElement("div");
    const root = createRoot(container);
    await act(async () => root.render(createElement(Suspense, { fallback: null }, createElement(Part))));
    await act(settle);
    expect(load).not.toHaveBeenCalled();
    expect(container.textContent).toBe("");
    await act(async () => paint());
    await vi.waitFor(() => expect(container.textContent).toBe("part"));
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
  });
});
