import { describe, expect, it } from "vitest";
import type { DeviceRecord } from "../records";
import { applyAutostart, decidePrime, primeAutostart, withPatch, type PrimeDeps, type PrimeFacts } from "./autostart";

const facts = (over: Partial<PrimeFacts>): PrimeFacts => ({
  device: {},
  enabled: false,
  folder: "/opt/t",
  userOff: false,
  termsCurrent: true,
  ...over,
});

describe("decidePrime", () => {
  it.each([
    {
      name: "first run after the terms: enabled by default",
      facts: facts({}),
      decision: {
        enable: true,
        patch: { autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true },
        line: "enabled by default on first run",
      },
    },
    {
      name: "first run already enabled: only marked primed",
      facts: facts({ enabled: true }),
      decision: { enable: false, patch: { autostartPrimed: true, autostartPath: "/opt/t" }, line: null },
    },
    { name: "terms not accepted yet: nothing", facts: facts({ termsCurrent: false }), decision: { enable: false, patch: null, line: null } },
    {
      name: "the user turned it off in the desktop: an opt-out",
      facts: facts({ device: { autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true }, userOff: true }),
      decision: {
        enable: false,
        patch: { autostartPath: undefined, autostartRepairedForPath: undefined },
        line: "left off: the OS says the user turned it off (Task Manager) — treating it as an opt-out",
      },
    },
    {
      name: "lost once: re-registered and the repair remembered",
      facts: facts({ device: { autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true } }),
      decision: {
        enable: true,
        patch: { autostartPath: "/opt/t", autostartArgsTagged: true, autostartRepairedForPath: "/opt/t" },
        line: "re-registered: the OS had lost the login item",
      },
    },
    {
      name: "lost twice for the same folder: an opt-out",
      facts: facts({ device: { autostartPrimed: true, autostartPath: "/opt/t", autostartRepairedForPath: "/opt/t" } }),
      decision: {
        enable: false,
        patch: { autostartPath: undefined, autostartRepairedForPath: undefined },
        line: "left off: the login item was lost twice for the same path — treating it as an opt-out",
      },
    },
    {
      name: "the program moved: registered again from the new folder",
      facts: facts({ device: { autostartPrimed: true, autostartPath: "/old", autostartArgsTagged: true }, enabled: true }),
      decision: {
        enable: true,
        patch: { autostartPath: "/opt/t", autostartArgsTagged: true, autostartRepairedForPath: undefined },
        line: "re-registered: the app moved",
      },
    },
    {
      name: "an entry without the argument, folder unknown: the old folder kept",
      facts: facts({ device: { autostartPrimed: true, autostartPath: "/opt/t" }, enabled: true, folder: null }),
      decision: {
        enable: true,
        patch: { autostartPath: "/opt/t", autostartArgsTagged: true, autostartRepairedForPath: undefined },
        line: "re-registered: login item had no --autostart",
      },
    },
    {
      name: "working again after a repair: the repair forgotten",
      facts: facts({
        device: { autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true, autostartRepairedForPath: "/opt/t" },
        enabled: true,
      }),
      decision: { enable: false, patch: { autostartRepairedForPath: undefined }, line: null },
    },
    {
      name: "primed, off, and no registration recorded: left alone",
      facts: facts({ device: { autostartPrimed: true } }),
      decision: { enable: false, patch: null, line: null },
    },
  ])("$name", ({ facts: given, decision }) => {
    expect(decidePrime(given)).toEqual(decision);
  });
});

describe("withPatch", () => {
  it("writes values and removes the keys set to undefined, keeping the rest", () => {
    const device: DeviceRecord = { autostartPath: "/a", autostartRepairedForPath: "/a", activeSpace: "x" };
    expect(withPatch(device, { autostartPath: "/b", autostartRepairedForPath: undefined })).toEqual({ autostartPath: "/b", activeSpace: "x" });
  });
});

function fakeDeps(over: Partial<PrimeDeps> & { stored?: DeviceRecord }) {
  const seen = { enabled: 0, osAsked: 0, lines: [] as string[], stored: { ...over.stored } as DeviceRecord };
  const deps: PrimeDeps = {
    applies: () => Promise.resolve(true),
    device: () => Promise.resolve(seen.stored),
    writeDevice: (change) => {
      seen.stored = change(seen.stored);
      return Promise.resolve();
    },
    termsCurrent: () => Promise.resolve(true),
    isEnabled: () => Promise.resolve(false),
    enable: () => {
      seen.enabled += 1;
      return Promise.resolve();
    },
    disabledByOs: () => {
      seen.osAsked += 1;
      return Promise.resolve(false);
    },
    folder: () => Promise.resolve("/opt/t"),
    log: { info: (line) => seen.lines.push(line), warn: (line) => seen.lines.push(`warn ${line}`) },
    ...over,
  };
  return { deps, seen };
}

describe("primeAutostart", () => {
  it("enables on the first run and records the registration", async () => {
    const { deps, seen } = fakeDeps({});
    await primeAutostart(deps);
    expect(seen.enabled).toBe(1);
    expect(seen.stored).toEqual({ autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true });
    expect(seen.osAsked).toBe(0);
  });

  it("does nothing where autostart does not apply", async () => {
    const { deps, seen } = fakeDeps({ applies: () => Promise.resolve(false) });
    await primeAutostart(deps);
    expect(seen.enabled).toBe(0);
    expect(seen.stored).toEqual({});
  });

  it("counts a failing desktop verdict as not turned off, and logs a failed enable", async () => {
    const { deps, seen } = fakeDeps({
      stored: { autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true },
      disabledByOs: () => Promise.reject(new Error("no")),
      enable: () => Promise.reject("no autostart folder"),
    });
    await primeAutostart(deps);
    expect(seen.lines).toEqual(["warn prime failed: no autostart folder"]);
    expect(seen.stored.autostartRepairedForPath).toBeUndefined();
  });
});

describe("applying the user's choice", () => {
  it.each([
    [true, { autostartPrimed: true, autostartPath: "/opt/t", autostartArgsTagged: true, keep: 1 }, "enable"],
    [false, { autostartPrimed: true, autostartArgsTagged: true, keep: 1 }, "disable"],
  ])("enabled %s writes the registration and clears the repair mark", async (enabled, expected, call) => {
    const calls: string[] = [];
    let device: DeviceRecord = { autostartPath: "/old", autostartArgsTagged: true, autostartRepairedForPath: "/old", keep: 1 };
    await applyAutostart(enabled, {
      enable: async () => void calls.push("enable"),
      disable: async () => void calls.push("disable"),
      folder: async () => "/opt/t",
      writeDevice: async (change) => void (device = change(device)),
    });
    expect(calls).toEqual([call]);
    expect(device).toEqual(expected);
  });
});
