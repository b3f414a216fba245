// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DeviceRecord } from "../../../records";
import { StoreClient } from "../../../store/client";
import { FakeHost, settle } from "../../../store/fake-host.test-support";
import type { AgentAction, WidgetModule } from "../../../widgets/types";
import type { AgentServerCommands, AgentSettingsDeps } from "./deps";

// Keys and values by default; a case may read the English texts instead.
const language = vi.hoisted(() => ({ english: false }));

vi.mock("../../../i18n", async (original) => {
  const i18n = await original<typeof import("../../../i18n")>();
  const { ALL_TABLES } = await import("../../../i18n/tables/all.test-support");
  const english = i18n.createTranslator("en", false, { frame: ALL_TABLES, runtime: new Map() });
  const echo = (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key);
  return { ...i18n, useI18n: () => ({ t: language.english ? english.t : echo }) };
});

const { AgentSettings, STATUS_DELAY_MS } = await import("./AgentSettings");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const Nothing = () => null;
const act1: AgentAction[] = [{ name: "w_run", description: "Runs.", inputSchema: { type: "object", properties: {} }, handler: async () => null }];
const mod = (id: string, extra: Partial<WidgetModule> = {}): WidgetModule => ({ id, name: id, icon: Nothing, category: "focus", Component: Nothing, ...extra });
const MODULES = [
  mod("tasks", { agentActions: act1 }),
  mod("apitool", { agentActions: act1, mcp: "disabled" }),
  mod("sendto", { agentActions: act1, mcp: "blocked" }),
  mod("dino"),
  mod("plug", { declaredHooks: ["agentActions"] }),
];

let root: ReturnType<typeof createRoot> | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
  vi.useRealTimers();
  language.english = false;
});

function fixture(device: DeviceRecord = {}, extra: Partial<AgentSettingsDeps> & { secret?: string | null; failSecret?: string } = {}) {
  const host = new FakeHost();
  host.writeFile("config/device.json", device);
  const client = new StoreClient(host.deps("settings"));
  let secret = extra.secret ?? null;
  const tokens = ["aaaa1111aaaa1111aaaa1111aaaa1111", "bbbb2222bbbb2222bbbb2222bbbb2222"];
  const logged: string[] = [];
  const deps: AgentSettingsDeps = {
    device: client.createStore<DeviceRecord>("device", {}, { scope: "global" }),
    useModules: () => MODULES,
    token: {
      get: async () => secret,
      set: async (value) => {
        if (extra.failSecret !== undefined) throw new Error(extra.failSecret);
        secret = value;
      },
    },
    newToken: () => tokens.shift()!,
    isDevBuild: async () => false,
    homeDir: async () => "/home/ana",
    server: null,
    copyConcealed: null,
    logClientFailure: (message) => void logged.push(message),
    ...extra,
  };
  return { host, deps, logged, secret: () => secret, stored: () => host.fileData("config/device.json") as DeviceRecord };
}

async function show(deps: AgentSettingsDeps) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<AgentSettings deps={deps} />));
  await act(settle);
  const q = <T extends Element>(selector: string) => container.querySelector<T>(selector);
  const box = (setting: string) => q<HTMLInputElement>(`${setting} input[type=checkbox]`)!;
  const click = async (element: HTMLElement) => {
    await act(async () => element.click());
    await act(settle);
  };
  return { container, q, box, click, toggle: () => container.querySelector<HTMLInputElement>('[data-setting="mcp"] > label input[type=checkbox]')! };
}

describe("agent section", () => {
  it("turns the agent on with a new token, off keeping it, and on again with the same one", async () => {
    const { deps, secret, stored } = fixture();
    const view = await show(deps);
    expect(view.toggle().checked).toBe(false);
    expect(view.q("[data-agent-command]")).toBeNull();

    await view.click(view.toggle());
    expect(secret()).toBe("aaaa1111aaaa1111aaaa1111aaaa1111");
    expect(stored().mcpEnabled).toBe(true);
    expect(stored()).not.toHaveProperty("mcpToken");
    const command = view.q("[data-agent-command]")!.textContent!;
    expect(command).toMatch(/^claude mcp add --transport http trovane http:\/\/127\.0\.0\.1:41434\/mcp --header "Authorization: Bearer .*1111"$/);
    expect(command).not.toContain(secret());

    await view.click(view.toggle());
    expect(stored()).not.toHaveProperty("mcpEnabled");
    await view.click(view.toggle());
    expect(secret()).toBe("aaaa1111aaaa1111aaaa1111aaaa1111");

    await view.click(view.q<HTMLButtonElement>("[data-agent-regen]")!);
    expect(secret()).toBe("bbbb2222bbbb2222bbbb2222bbbb2222");
    expect(view.q("[data-agent-command]")!.textContent).toMatch(/2222"$/);
  });

  it("moves a token an older version left in the device record into the credential store", async () => {
    const { deps, secret, stored } = fixture({ mcpEnabled: true, mcpToken: "cccc3333cccc3333cccc3333cccc3333", activeSpace: "Dev" });
    const view = await show(deps);
    expect(secret()).toBe("cccc3333cccc3333cccc3333cccc3333");
    expect(stored()).toEqual({ mcpEnabled: true, activeSpace: "Dev" });
    expect(view.toggle().checked).toBe(true);
  });

  it("keeps an old record token when the credential store refuses it, and says why", async () => {
    const { deps, stored } = fixture({ mcpEnabled: true, mcpToken: "cccc3333cccc3333cccc3333cccc3333" }, { failSecret: "no keyring" });
    const view = await show(deps);
    expect(stored().mcpToken).toBe("cccc3333cccc3333cccc3333cccc3333");
    expect(view.container.textContent).toContain('settings.mcp.tokenFailed {"error":"no keyring"}');
  });

  it("leaves the agent off when a new token cannot be kept", async () => {
    const { deps, stored } = fixture({}, { failSecret: "no keyring" });
    const view = await show(deps);
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    await view.click(view.toggle());
    expect(stored()).not.toHaveProperty("mcpEnabled");
    expect(view.toggle().checked).toBe(false);
    expect(view.container.textContent).toContain('settings.mcp.tokenFailed {"error":"no keyring"}');
  });

  it("reads the token again rather than replacing one it could not read", async () => {
    let reads = 0;
    const { deps, secret, stored } = fixture({}, { secret: "dddd4444dddd4444dddd4444dddd4444" });
    const get = deps.token.get;
    deps.token.get = () => (++reads === 1 ? Promise.reject(new Error("keyring locked")) : get());
    const view = await show(deps);
    expect(view.container.textContent).not.toContain("settings.mcp.tokenFailed");
    await view.click(view.toggle());
    expect(reads).toBe(2);
    expect(secret()).toBe("dddd4444dddd4444dddd4444dddd4444");
    expect(stored().mcpEnabled).toBe(true);
    expect(view.q("[data-agent-command]")!.textContent).toMatch(/4444"$/);
    expect(view.container.textContent).not.toContain("settings.mcp.tokenFailed");
  });

  it("shows the missing server as not available and disables what needs it", async () => {
    const { deps } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111" });
    const view = await show(deps);
    expect(view.container.textContent).toContain("settings.mcp.unavailable");
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(view.q<HTMLButtonElement>("[data-agent-connect]")!.disabled).toBe(true);
    for (const button of view.container.querySelectorAll<HTMLButtonElement>(".agent-snippet button")) expect(button.disabled).toBe(true);
    expect(view.q("[data-agent-client-path]")!.textContent).toBe('settings.mcp.clientPath {"path":"/home/ana/.cursor/mcp.json"}');
  });

  it("shows any-host and the widgets only while the agent is on", async () => {
    const { deps } = fixture({ mcpAllowAnyHost: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111" });
    const view = await show(deps);
    const agentOnly = () => ['[data-setting="mcp-anyhost"]', '[data-setting="mcp-widgets"]'].map((selector) => view.q(selector) !== null);
    expect(agentOnly()).toEqual([false, false]);
    await view.click(view.toggle());
    expect(agentOnly()).toEqual([true, true]);
    expect(view.box('[data-setting="mcp-anyhost"]').checked).toBe(true);
    await view.click(view.toggle());
    expect(agentOnly()).toEqual([false, false]);
  });

  it("writes any-host and the widgets the agent may see", async () => {
    const { deps, stored } = fixture({ mcpEnabled: true, mcpDisabledModules: ["tasks"] }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111" });
    const view = await show(deps);
    expect([...view.container.querySelectorAll("[data-agent-widget]")].map((row) => row.getAttribute("data-agent-widget"))).toEqual([
      "tasks",
      "apitool",
      "plug",
    ]);
    expect(view.q('[data-agent-widget="apitool"]')!.textContent).toContain("settings.mcp.optIn");

    await view.click(view.box('[data-setting="mcp-anyhost"]'));
    expect(stored().mcpAllowAnyHost).toBe(true);
    expect(view.box('[data-agent-widget="tasks"]').checked).toBe(false);
    await view.click(view.box('[data-agent-widget="tasks"]'));
    await view.click(view.box('[data-agent-widget="apitool"]'));
    await view.click(view.box('[data-agent-widget="plug"]'));
    expect(stored()).toMatchObject({ mcpAllowAnyHost: true, mcpDisabledModules: ["plug"], mcpEnabledModules: ["apitool"] });

    await view.click(view.box('[data-setting="mcp-anyhost"]'));
    expect(stored()).not.toHaveProperty("mcpAllowAnyHost");
  });
});

describe("agent section with the server", () => {
  // The back end's answers: a file it refuses to merge rejects with its text.
  function server(refusals: Record<string, string> = {}, folders: string[] = []) {
    const written: [string, string][] = [];
    const commands: AgentServerCommands = {
      running: vi.fn(async () => true),
      clientFolderExists: async (file) => folders.includes(file),
      clientConfigWrite: async (file, token) => {
        const refusal = refusals[file];
        if (refusal !== undefined) throw new Error(refusal);
        written.push([file, token]);
        return file;
      },
    };
    return { commands, written };
  }

  it("offers the clients found and shows the back end's refusal", async () => {
    const refusal = "servers-not-object (key=servers)";
    const vscode = "/home/ana/.config/Code/User/mcp.json";
    const { commands, written } = server({ [vscode]: refusal }, ["~/.config/Code/User/mcp.json", "~/.codex/config.toml"]);
    const { deps, logged } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111", server: commands });
    const view = await show(deps);
    const select = view.q<HTMLSelectElement>("[data-agent-client]")!;
    expect([...select.options].map((o) => o.value)).toEqual(["vscode", "codex"]);
    await view.click(view.q<HTMLButtonElement>("[data-agent-connect]")!);
    expect(written).toEqual([]);
    const worded = `settings.mcp.parseError.serversNotObject ${JSON.stringify({ client: "VS Code (Copilot)", key: "servers" })}`;
    expect(view.container.textContent).toContain(`settings.mcp.connectFailed ${JSON.stringify({ error: worded })}`);
    expect(logged).toEqual([`vscode: ${refusal}`]);
  });

  it.each([
    ["copy-only", "Cursor isn't configured through a file."],
    [
      "invalid-json (reason=unclosed-comment, line=2, column=7)",
      "the file isn't valid JSON (unclosed comment at line 2, column 7). Nothing was changed: copy the config and paste it by hand.",
    ],
    [
      "invalid-json (reason=too-deep, levels=512)",
      "the file isn't valid JSON (nested deeper than 512 levels). Nothing was changed: copy the config and paste it by hand.",
    ],
    ["toml-invalid (line=3, column=5)", "the config.toml isn't valid TOML (line 3, column 5). Nothing was changed: copy the config and paste it by hand."],
    [
      "toml-table-form (name=trovane)",
      "the config.toml already defines “mcp_servers.trovane” in a form that can't be replaced safely. Nothing was changed: copy the config and paste it by hand.",
    ],
    [
      "toml-unsafe-merge (name=trovane)",
      "the config.toml wouldn't keep the “trovane” entry without breaking what it already has. Nothing was changed: copy the config and paste it by hand.",
    ],
    ["json-unsafe-merge", "the file wouldn't stay the same apart from the server's entry. Nothing was changed: copy the config and paste it by hand."],
    ["not-object", "the file doesn't contain a JSON object. Nothing was changed."],
    ["servers-not-object (key=mcpServers)", "the file already has “mcpServers” and it isn't an object. Nothing was changed."],
    ["No se pudo leer /x: permiso denegado", "No se pudo leer /x: permiso denegado"],
  ])("words the back end's refusal %s in the page's language", async (refusal, shown) => {
    language.english = true;
    const cursor = "/home/ana/.cursor/mcp.json";
    const { commands } = server({ [cursor]: refusal }, ["~/.cursor/mcp.json"]);
    const { deps, logged } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111", server: commands });
    const view = await show(deps);
    await view.click(view.q<HTMLButtonElement>("[data-agent-connect]")!);
    expect(view.container.textContent).toContain(`Couldn't write it: ${shown}`);
    expect(logged).toEqual([`cursor: ${refusal}`]);
  });

  it("has the client's file written with the token and says where", async () => {
    const { commands, written } = server({}, ["~/.cursor/mcp.json"]);
    const { deps } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111", server: commands });
    const view = await show(deps);
    await view.click(view.q<HTMLButtonElement>("[data-agent-connect]")!);
    expect(written).toEqual([["/home/ana/.cursor/mcp.json", "aaaa1111aaaa1111aaaa1111aaaa1111"]]);
    expect(view.container.textContent).toContain('settings.mcp.connected {"path":"/home/ana/.cursor/mcp.json","client":"Cursor"}');
  });

  it("asks whether the server runs a moment after showing", async () => {
    vi.useFakeTimers();
    const { commands } = server({});
    const { deps } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111", server: commands });
    const view = await show(deps);
    expect(commands.running).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(STATUS_DELAY_MS));
    await act(settle);
    expect(view.container.textContent).toContain('settings.mcp.running {"port":41434}');
  });

  // The popover starts the server a moment after the switch; "not running"
  // shows only once it stays so.
  it.each([
    [[false, false, true], 'settings.mcp.running {"port":41434}'],
    [[false, false, false, false, false], "settings.mcp.notRunning"],
  ])("asks again while the server is not up yet: %j", async (answers, shown) => {
    vi.useFakeTimers();
    const { commands } = server({});
    const left = [...answers];
    commands.running = vi.fn(async () => left.shift() ?? false);
    const { deps } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111", server: commands });
    const view = await show(deps);
    for (let i = 0; i < answers.length; i += 1) {
      expect(view.container.textContent).not.toContain("settings.mcp.notRunning");
      await act(async () => vi.advanceTimersByTime(STATUS_DELAY_MS));
      await act(settle);
    }
    expect(view.container.textContent).toContain(shown);
    expect(commands.running).toHaveBeenCalledTimes(answers.length);
  });

  it("copies the full command through the concealed clipboard", async () => {
    const copies: string[] = [];
    const { deps } = fixture({ mcpEnabled: true }, { secret: "aaaa1111aaaa1111aaaa1111aaaa1111", copyConcealed: async (text) => void copies.push(text) });
    const view = await show(deps);
    const button = view.q<HTMLButtonElement>(".agent-snippet button")!;
    await view.click(button);
    expect(copies).toEqual([
      'claude mcp add --transport http trovane http://127.0.0.1:41434/mcp --header "Authorization: Bearer aaaa1111aaaa1111aaaa1111aaaa1111"',
    ]);
    expect(button.textContent).toBe("settings.mcp.copied");
  });
});
