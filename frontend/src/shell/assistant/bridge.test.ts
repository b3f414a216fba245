import { describe, expect, it } from "vitest";
import type { DeviceRecord } from "../../records";
import { actionWaitMs, startAgentBridge, type AgentActionEvent, type AgentBridgeDeps } from "./bridge";
import type { AgentTool } from "./bridge-tools";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fixture(initial: DeviceRecord, secret: string | null) {
  let device = initial;
  const listeners = new Set<() => void>();
  let handler: ((event: AgentActionEvent) => void) | null = null;
  const calls: unknown[][] = [];
  let now = 1_000;
  const tools: AgentTool[] = [
    { name: "echo", description: "Echoes.", inputSchema: { type: "object" }, handler: async (args) => args },
    {
      name: "boom",
      description: "Fails.",
      inputSchema: { type: "object" },
      handler: async () => {
        throw new Error("it broke");
      },
    },
  ];
  const deps: AgentBridgeDeps = {
    isDevBuild: async () => false,
    device: {
      ready: () => true,
      get: () => device,
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      mutate: async (change) => {
        device = change(device);
        listeners.forEach((listener) => listener());
      },
    },
    subscribeOthers: () => () => undefined,
    token: {
      get: async () => secret,
      set: async (value) => {
        secret = value;
      },
    },
    tools: () => tools,
    setEnabled: async (...args) => void calls.push(["enabled", ...args]),
    setTools: async (list) => void calls.push(["tools", (list as { name: string }[]).map((tool) => tool.name)]),
    actionResult: async (...args) => void calls.push(["result", ...args]),
    listenAgentActions: async (listen) => {
      handler = listen;
      return () => (handler = null);
    },
    now: () => now,
    startTimer: (run, ms) => {
      const id = setTimeout(run, ms);
      return () => clearTimeout(id);
    },
    warn: () => undefined,
  };
  return {
    deps,
    calls,
    device: () => device,
    secret: () => secret,
    change: (patch: DeviceRecord) => deps.device.mutate((current) => ({ ...current, ...patch })),
    fire: (event: AgentActionEvent) => handler!(event),
    setNow: (value: number) => (now = value),
  };
}

describe("agent bridge", () => {
  it("sends the server off once when enabled without a token, and publishes nothing", async () => {
    const f = fixture({ mcpEnabled: true }, null);
    const stop = startAgentBridge(f.deps);
    await settle();
    await settle();
    expect(f.calls).toEqual([["enabled", false, "", 41434, false]]);
    stop();
  });

  it("starts with the token, restarts on a host policy change and on a new token revision", async () => {
    const f = fixture({ mcpEnabled: true }, "tok-aaaaaaaaaaaaaaaa");
    startAgentBridge(f.deps);
    await settle();
    await settle();
    await f.change({ mcpAllowAnyHost: true });
    await settle();
    await f.deps.token.set("tok-bbbbbbbbbbbbbbbb");
    await f.change({ mcpTokenRev: 1 });
    await settle();
    await settle();
    // Hiding a widget changes neither the server nor the list.
    await f.change({ mcpDisabledModules: ["tasks"] });
    await settle();
    expect(f.calls).toEqual([
      ["enabled", true, "tok-aaaaaaaaaaaaaaaa", 41434, false],
      ["tools", ["echo", "boom"]],
      ["enabled", true, "tok-aaaaaaaaaaaaaaaa", 41434, true],
      ["enabled", true, "tok-bbbbbbbbbbbbbbbb", 41434, true],
    ]);
  });

  it("moves a token an older version left in the device record to the credential store", async () => {
    const f = fixture({ mcpEnabled: true, mcpToken: " tok-legacyaaaaaaaaa " }, null);
    startAgentBridge(f.deps);
    await settle();
    await settle();
    await settle();
    expect(f.secret()).toBe("tok-legacyaaaaaaaaa");
    expect(f.device().mcpToken).toBeUndefined();
    expect(f.device().mcpTokenRev).toBe(1);
    expect(f.calls[0]).toEqual(["enabled", true, "tok-legacyaaaaaaaaa", 41434, false]);
  });

  it("answers each action once: its result, its failure, an unknown tool, an expired deadline", async () => {
    const f = fixture({ mcpEnabled: true }, "tok-aaaaaaaaaaaaaaaa");
    startAgentBridge(f.deps);
    await settle();
    await settle();
    f.calls.length = 0;
    f.fire({ id: 1, tool: "echo", args: { a: 1 }, deadline: 5_000 });
    f.fire({ id: 2, tool: "boom", deadline: 5_000 });
    f.fire({ id: 3, tool: "nope", deadline: 5_000 });
    f.fire({ id: 4, tool: "echo", args: null });
    f.fire({ id: 5, tool: "echo", deadline: 999 });
    for (let i = 0; i < 10; i += 1) await settle();
    expect(f.calls).toEqual([
      ["result", 1, true, '{"a":1}'],
      ["result", 2, false, "it broke"],
      ["result", 3, false, "unknown tool: nope"],
      ["result", 4, true, "{}"],
      ["result", 5, false, "action 'echo' expired before it could start (not applied)."],
    ]);
  });

  it.each([
    [10_000, 4_000, 9_000],
    [10_000, 20_000, 0],
    ["x", 1, 15_000],
  ])("waits for an action with deadline %s at %s: %s ms", (deadline, now, wait) => {
    expect(actionWaitMs(deadline, now)).toBe(wait);
  });
});
