import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const lan = await import("./lan");

describe("LAN wrappers", () => {
  beforeEach(() => {
    invoke.mockReset();
    invoke.mockResolvedValue(null);
  });

  it.each([
    // Without a code the back end's kept one is used, so the key is left out.
    ["lanStart with the kept code", () => lan.lanStart("Oficina"), "lan_start", { name: "Oficina" }],
    ["lanStart with null", () => lan.lanStart("Oficina", null), "lan_start", { name: "Oficina" }],
    ["lanStart with a code", () => lan.lanStart("Oficina", "ABC-DEF"), "lan_start", { name: "Oficina", code: "ABC-DEF" }],
    [
      "lanSend",
      () => lan.lanSend({ kind: "text", name: "A", host: "10.0.0.2", payload: "hola" }),
      "lan_send",
      { kind: "text", name: "A", host: "10.0.0.2", payload: "hola" },
    ],
    [
      "lanSendFile",
      () => lan.lanSendFile({ name: "A", host: "10.0.0.2", path: "/tmp/a", code: "X" }),
      "lan_send_file",
      { name: "A", host: "10.0.0.2", path: "/tmp/a", code: "X" },
    ],
    ["lanSaveImage", () => lan.lanSaveImage("a.png", "data:,"), "lan_save_image", { filename: "a.png", dataUrl: "data:," }],
    ["lanAcceptFile", () => lan.lanAcceptFile("1-2", false), "lan_accept_file", { id: "1-2", accept: false }],
    ["lanCancel", () => lan.lanCancel("1-2"), "lan_cancel", { id: "1-2" }],
    ["lanSetPairingCode", () => lan.lanSetPairingCode("ABC-DEF"), "lan_set_pairing_code", { code: "ABC-DEF" }],
  ])("%s", async (_name, run, command, args) => {
    await run();
    expect(invoke).toHaveBeenCalledWith(command, args);
  });

  it.each([
    ["lanTransfers", () => lan.lanTransfers(), "lan_transfers"],
    ["lanPairingCode", () => lan.lanPairingCode(), "lan_pairing_code"],
    ["lanFirewallStatus", () => lan.lanFirewallStatus(), "lan_firewall_status"],
    ["lanFirewallGrant", () => lan.lanFirewallGrant(), "lan_firewall_grant"],
    ["lanDefaultName", () => lan.lanDefaultName(), "lan_default_name"],
    ["lanStop", () => lan.lanStop(), "lan_stop"],
  ])("%s takes no arguments", async (_name, run, command) => {
    await run();
    expect(invoke).toHaveBeenCalledWith(command);
  });
});
