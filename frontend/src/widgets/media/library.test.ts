import { beforeEach, describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => ({ on: [] as string[], off: [] as string[] }));
vi.mock("../../commands/keepawake", () => ({
  keepAwakeOn: (owner: string) => {
    calls.on.push(owner);
    return Promise.resolve();
  },
  keepAwakeOff: (owner: string) => {
    calls.off.push(owner);
    return Promise.resolve();
  },
}));
vi.mock("../../lib/window-label", () => ({ windowLabel: () => "widget-media" }));

const { playerStarted, playerStopped } = await import("./library");

describe("the page's keep-awake hold", () => {
  beforeEach(() => {
    calls.on.length = 0;
    calls.off.length = 0;
  });

  it("two players take it once and give it back when the second stops", () => {
    playerStarted();
    playerStarted();
    playerStopped();
    expect(calls).toEqual({ on: ["media@widget-media"], off: [] });
    playerStopped();
    playerStopped();
    expect(calls).toEqual({ on: ["media@widget-media"], off: ["media@widget-media"] });
  });
});
