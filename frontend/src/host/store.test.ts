import { describe, expect, it } from "vitest";
import { StoreBridge } from "./store";

// A host whose listener registration settles when the test says.
function fakeHost(listenFails: boolean) {
  const calls: string[] = [];
  let settleListen!: () => void;
  const listening = new Promise<void>((resolve, reject) => (settleListen = listenFails ? () => reject("no socket") : resolve));
  const bridge = new StoreBridge({
    invoke: <T>(command: string, args?: unknown) => {
      calls.push(command === "plugin:resources|close" ? `close ${(args as { rid: number }).rid}` : command);
      return Promise.resolve((command === "plugin:store|load" ? 7 : null) as T);
    },
    listen: () => {
      calls.push("listen");
      return listening.then(() => async () => undefined);
    },
    connected: () => Promise.resolve(),
  });
  return { bridge, calls, settleListen };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("StoreBridge.load", () => {
  it("opens the store beside the listener's registration and answers once both stand", async () => {
    const host = fakeHost(false);
    let opened = false;
    const load = host.bridge.load("config/a.json").then((store) => ((opened = true), store));
    await settle();
    expect(host.calls).toEqual(["listen", "plugin:store|load"]);
    expect(opened).toBe(false);
    host.settleListen();
    expect((await load).rid).toBe(7);
  });

  it("closes the opened store when the listener cannot be registered", async () => {
    const host = fakeHost(true);
    const load = host.bridge.load("config/a.json");
    host.settleListen();
    await expect(load).rejects.toBe("no socket");
    await settle();
    expect(host.calls).toEqual(["listen", "plugin:store|load", "close 7"]);
  });
});
