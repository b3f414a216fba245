import { describe, expect, it } from "vitest";
import { AGENT_CLIENTS, clientFileHere, commandLine, configText, maskToken, newAgentToken, offeredClients, serverIdentity } from "./model";

const TOKEN = "0123456789abcdef0123456789abcdef";
const RELEASE = serverIdentity(false);

describe("server and connection texts", () => {
  it.each([
    [false, { port: 41434, name: "trovane", url: "http://127.0.0.1:41434/mcp" }],
    [true, { port: 41433, name: "trovane-dev", url: "http://127.0.0.1:41433/mcp" }],
  ])("dev build %s", (dev, identity) => {
    expect(serverIdentity(dev)).toEqual(identity);
  });

  it("builds the command line and the configuration text", () => {
    expect(commandLine(RELEASE, TOKEN)).toBe(`claude mcp add --transport http trovane http://127.0.0.1:41434/mcp --header "Authorization: Bearer ${TOKEN}"`);
    expect(configText(RELEASE, TOKEN)).toBe(
      `{\n  "mcpServers": {\n    "trovane": {\n      "type": "http",\n      "url": "http://127.0.0.1:41434/mcp",\n      "headers": {\n        "Authorization": "Bearer ${TOKEN}"\n      }\n    }\n  }\n}`,
    );
  });

  it("makes and masks tokens", () => {
    expect(newAgentToken(() => "1B4E28BA-2FA1-11D2-883F-0016D3CCA427")).toBe("1b4e28ba2fa111d2883f0016d3cca427");
    expect(newAgentToken()).toMatch(/^[0-9a-f]{32}$/);
    expect(maskToken(TOKEN)).not.toContain(TOKEN.slice(0, 28));
    expect(maskToken(TOKEN).endsWith("cdef")).toBe(true);
  });

  it.each([
    ["~/.cursor/mcp.json", "/home/ana/.cursor/mcp.json"],
    ["~/.config/Code/User/mcp.json", "/home/ana/.config/Code/User/mcp.json"],
    ["/etc/elsewhere", "/etc/elsewhere"],
  ])("shows %s as %s", (file, here) => {
    expect(clientFileHere(file, "/home/ana/")).toBe(here);
  });

  it("offers the clients found, or all of them with a hint", () => {
    expect(offeredClients(new Set(["codex", "cursor"]))).toEqual({
      clients: AGENT_CLIENTS.filter((c) => c.id === "cursor" || c.id === "codex"),
      noneFound: false,
    });
    expect(offeredClients(new Set())).toEqual({ clients: AGENT_CLIENTS, noneFound: true });
  });
});
