import type { DeviceRecord } from "../../records";
import type { AgentTool } from "./bridge-tools";

// The main window's side of the local agent server: keeps the server in
// step with the device settings, publishes the tool list and runs each
// "agent-action" the server relays, answering it with mcp_action_result.

export interface AgentActionEvent {
  id: number;
  tool: string;
  args?: unknown;
  deadline?: unknown;
}

export interface AgentBridgeDeps {
  isDevBuild: () => Promise<boolean>;
  device: {
    ready(): boolean;
    get(): DeviceRecord;
    subscribe(listener: () => void): () => void;
    mutate(change: (current: DeviceRecord) => DeviceRecord): Promise<void>;
  };
  // Other things the tools read; a change re-runs the sync.
  subscribeOthers: (listener: () => void) => () => void;
  token: { get(): Promise<string | null>; set(value: string): Promise<void> };
  tools: () => AgentTool[];
  setEnabled: (enabled: boolean, token: string, port: number, allowAnyHost: boolean) => Promise<void>;
  setTools: (tools: unknown) => Promise<void>;
  actionResult: (id: number, ok: boolean, payload: string) => Promise<void>;
  listenAgentActions: (handler: (event: AgentActionEvent) => void) => Promise<() => void>;
  now: () => number;
  startTimer: (run: () => void, ms: number) => () => void;
  warn: (message: string) => void;
}

export const mcpPort = (devBuild: boolean) => (devBuild ? 41433 : 41434);

export const actionWaitMs = (deadline: unknown, now: number): number => (typeof deadline === "number" ? Math.max(0, deadline + 3000 - now) : 15000);

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

// Jobs one at a time in order; a job whose wait bound runs out lets the next
// one start while it goes on.
export function serialQueue(startTimer: AgentBridgeDeps["startTimer"]) {
  let tail: Promise<void> = Promise.resolve();
  return (job: () => Promise<void>, bound?: () => number): void => {
    tail = tail.then(
      () =>
        new Promise<void>((resolve) => {
          let cancel: (() => void) | null = null;
          const done = () => {
            cancel?.();
            resolve();
          };
          if (bound !== undefined) cancel = startTimer(done, bound());
          job().then(done, done);
        }),
    );
  };
}

export function startAgentBridge(deps: AgentBridgeDeps): () => void {
  let stopped = false;
  let port: number | null = null;
  let token = "";
  let tokenRev: number | null = null;
  let tokenRead: Promise<void> | null = null;
  let lastKey: string | null = null;
  let lastPublished: string | null = null;
  let toolMap = new Map<string, AgentTool>();
  const enableQueue = serialQueue(deps.startTimer);
  const actionQueue = serialQueue(deps.startTimer);

  async function readToken(device: DeviceRecord): Promise<void> {
    const rev = typeof device.mcpTokenRev === "number" ? device.mcpTokenRev : 0;
    tokenRev = rev;
    // An absent entry or a failed read counts as no token.
    let stored = await deps.token.get().catch(() => null);
    // A token an older version kept in the device record moves to the credential store.
    const legacy = typeof device.mcpToken === "string" ? device.mcpToken.trim() : "";
    if (legacy !== "") {
      try {
        await deps.token.set(legacy);
        stored = legacy;
        await deps.device.mutate(({ mcpToken: _old, ...rest }) => ({ ...rest, mcpTokenRev: rev + 1 }));
        tokenRev = rev + 1;
      } catch {
        stored = legacy;
      }
    }
    token = (stored ?? "").trim();
  }

  async function sync(): Promise<void> {
    if (stopped || port === null || !deps.device.ready()) return;
    const device = deps.device.get();
    const rev = typeof device.mcpTokenRev === "number" ? device.mcpTokenRev : 0;
    if (tokenRev !== rev || (typeof device.mcpToken === "string" && device.mcpToken.trim() !== "")) {
      tokenRead ??= readToken(device).finally(() => (tokenRead = null));
      await tokenRead;
      if (stopped) return;
    }
    const current = deps.device.get();
    const enabled = current.mcpEnabled === true && token !== "";
    const allowAnyHost = current.mcpAllowAnyHost === true;
    const tools = deps.tools();
    toolMap = new Map(tools.map((tool) => [tool.name, tool]));

    const key = [enabled, token, allowAnyHost, port].join(":");
    if (key !== lastKey) {
      lastKey = key;
      const sent = { enabled, token, port, allowAnyHost };
      enableQueue(() => deps.setEnabled(sent.enabled, sent.token, sent.port, sent.allowAnyHost).catch(() => undefined));
    }
    if (!enabled) {
      lastPublished = null;
      return;
    }
    const published = tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema }));
    const text = JSON.stringify(published);
    if (text !== lastPublished) {
      lastPublished = text;
      enableQueue(() => deps.setTools(published).catch(() => undefined));
    }
  }

  const resync = () => void sync().catch((error: unknown) => deps.warn(`agent bridge: ${errorText(error)}`));

  async function run(event: AgentActionEvent): Promise<void> {
    const answer = (ok: boolean, payload: string) => deps.actionResult(event.id, ok, payload);
    try {
      const tool = toolMap.get(event.tool);
      if (typeof event.deadline === "number" && deps.now() > event.deadline)
        throw new Error(`action '${event.tool}' expired before it could start (not applied).`);
      if (tool === undefined) throw new Error(`unknown tool: ${event.tool}`);
      const args = event.args === undefined || event.args === null ? {} : event.args;
      const result = await tool.handler(args as Record<string, unknown>);
      await answer(true, JSON.stringify(result === undefined ? null : result));
    } catch (error) {
      await answer(false, errorText(error)).catch((failure: unknown) => deps.warn(`agent bridge: no se pudo contestar ${event.id}: ${errorText(failure)}`));
    }
  }

  const unsubscribeDevice = deps.device.subscribe(resync);
  const unsubscribeOthers = deps.subscribeOthers(resync);
  let unlisten: (() => void) | null = null;
  deps
    .listenAgentActions((event) =>
      actionQueue(
        () => run(event),
        () => actionWaitMs(event.deadline, deps.now()),
      ),
    )
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      (error: unknown) => deps.warn(`agent bridge: no se pudo escuchar agent-action: ${errorText(error)}`),
    );
  deps.isDevBuild().then(
    (dev) => {
      port = mcpPort(dev);
      resync();
    },
    () => {
      port = mcpPort(false);
      resync();
    },
  );

  return () => {
    stopped = true;
    unsubscribeDevice();
    unsubscribeOthers();
    unlisten?.();
  };
}
