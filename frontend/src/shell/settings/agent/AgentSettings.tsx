import { useEffect, useMemo, useRef, useState } from "react";
import { moduleName, useI18n } from "../../../i18n";
import type { DeviceRecord } from "../../../records";
import { agentCapableModules } from "../../../widgets/agent";
import { isAgentExposed, setAgentExposed } from "../../../widgets/menu";
import type { WidgetModule } from "../../../widgets/types";
import { SettingCheck, SettingNotice, SettingRow, SettingsSection } from "../controls";
import type { AgentSettingsDeps } from "./deps";
import {
  AGENT_CLIENTS,
  clientFileHere,
  commandLine,
  configText,
  maskToken,
  mergeRefusal,
  wordRefusal,
  offeredClients,
  serverIdentity,
  type AgentClient,
  type ClientId,
} from "./model";
import "./agent.css";

export const STATUS_DELAY_MS = 800;
export const STATUS_RETRIES = 4;
const COPIED_MS = 2_000;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

// The token kept in the credential store; a token an older version left in
// the device record moves there once and leaves the record.
export async function loadAgentToken(deps: Pick<AgentSettingsDeps, "device" | "token">): Promise<string | null> {
  const device = await deps.device.load();
  const legacy = typeof device.mcpToken === "string" && device.mcpToken.trim() !== "" ? device.mcpToken.trim() : null;
  let stored = await deps.token.get();
  if (legacy === null) return stored;
  if (stored === null) {
    await deps.token.set(legacy);
    stored = legacy;
  }
  await deps.device.mutate(({ mcpToken: _legacy, ...rest }) => rest);
  return stored;
}

const withFlag = (device: DeviceRecord, key: "mcpEnabled" | "mcpAllowAnyHost", on: boolean): DeviceRecord => {
  const { [key]: _old, ...rest } = device;
  return on ? { ...rest, [key]: true } : rest;
};

type Status = { kind: "unknown" } | { kind: "running" } | { kind: "stopped" };
type Connect = { kind: "idle" } | { kind: "connecting" } | { kind: "done"; path: string; client: string } | { kind: "failed"; error: string; client: string };

export function AgentSettings({ deps }: { deps: AgentSettingsDeps }) {
  const { t } = useI18n();
  const device = deps.device.use();
  const modules = deps.useModules();
  // undefined while it is being read.
  const [token, setToken] = useState<string | null | undefined>(undefined);
  const [tokenError, setTokenError] = useState<string | null>(null);
  // A credential store that cannot be read is told once it matters: the agent
  // is on, or the user asked for a token.
  const [acted, setActed] = useState(false);
  const [devBuild, setDevBuild] = useState(false);
  const [home, setHome] = useState<string | null>(null);
  const [found, setFound] = useState<{ clients: AgentClient[]; noneFound: boolean }>({ clients: [...AGENT_CLIENTS], noneFound: false });
  const [chosen, setChosen] = useState<ClientId>(AGENT_CLIENTS[0]!.id);
  const [status, setStatus] = useState<Status>({ kind: "unknown" });
  const [connect, setConnect] = useState<Connect>({ kind: "idle" });
  const [copied, setCopied] = useState<string | null>(null);
  const [configCopied, setConfigCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const enabled = device.mcpEnabled === true && typeof token === "string";
  const server = useMemo(() => serverIdentity(devBuild), [devBuild]);
  const unavailable = t("settings.mcp.unavailable");

  // A token that could not be read may still exist: it is read again before
  // a new one would replace it.
  const readFailed = useRef(false);
  const readToken = async (): Promise<{ value: string | null } | { error: string }> => {
    try {
      const value = await loadAgentToken(depsRef.current);
      readFailed.current = false;
      return { value };
    } catch (error) {
      readFailed.current = true;
      return { error: errorText(error) };
    }
  };

  useEffect(() => {
    let live = true;
    void readToken().then((read) => {
      if (!live) return;
      if ("error" in read) setTokenError(read.error);
      setToken("value" in read ? read.value : null);
    });
    depsRef.current.isDevBuild().then(
      (value) => live && setDevBuild(value),
      () => undefined,
    );
    return () => {
      live = false;
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    };
  }, []);

  // The server is asked a moment after the section shows or the token changes.
  useEffect(() => {
    const commands = depsRef.current.server;
    if (!enabled || commands === null) return;
    let live = true;
    let attempts = 0;
    // The popover's bridge starts the server after it sees the change, so a
    // "not running" is asked again a few times before it is shown.
    const check = () => {
      commands.running().then(
        (running) => {
          if (!live) return;
          if (!running && attempts < STATUS_RETRIES) {
            attempts += 1;
            timer = setTimeout(check, STATUS_DELAY_MS);
            return;
          }
          setStatus({ kind: running ? "running" : "stopped" });
        },
        () => undefined,
      );
    };
    let timer = setTimeout(check, STATUS_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [enabled, token]);

  // The clients whose folder exists on this machine.
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const { homeDir, server: commands } = depsRef.current;
    homeDir().then(
      (value) => live && setHome(value),
      () => undefined,
    );
    if (commands === null) return;
    void Promise.all(AGENT_CLIENTS.map((client) => commands.clientFolderExists(client.file).catch(() => false))).then((exists) => {
      if (!live) return;
      const offered = offeredClients(new Set(AGENT_CLIENTS.filter((_, i) => exists[i]).map((client) => client.id)));
      setFound(offered);
      setChosen(offered.clients[0]!.id);
    });
    return () => {
      live = false;
    };
  }, [enabled]);

  const storeToken = async (value: string): Promise<boolean> => {
    try {
      await deps.token.set(value);
      setToken(value);
      setTokenError(null);
      return true;
    } catch (error) {
      setTokenError(errorText(error));
      return false;
    }
  };

  const toggle = async (on: boolean) => {
    setActed(true);
    if (on && typeof token !== "string") {
      const again = readFailed.current ? await readToken() : { value: null };
      if ("error" in again) {
        setTokenError(again.error);
        return;
      }
      if (again.value !== null) {
        setToken(again.value);
        setTokenError(null);
      } else if (!(await storeToken(deps.newToken()))) return;
    }
    await deps.device.mutate((current) => withFlag(current, "mcpEnabled", on));
  };

  const regenerate = async () => {
    setActed(true);
    if (await storeToken(deps.newToken())) {
      setConnect({ kind: "idle" });
      setStatus({ kind: "unknown" });
    }
  };

  const copy = async (what: string, text: string): Promise<boolean> => {
    if (deps.copyConcealed === null) return false;
    try {
      await deps.copyConcealed(text);
    } catch {
      return false;
    }
    setCopied(what);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
    return true;
  };

  const client = found.clients.find((c) => c.id === chosen) ?? found.clients[0]!;

  const connectClient = async () => {
    const commands = deps.server;
    if (commands === null || typeof token !== "string") return;
    setConnect({ kind: "connecting" });
    try {
      const path = await commands.clientConfigWrite(home === null ? client.file : clientFileHere(client.file, home), token);
      setConnect({ kind: "done", path, client: client.label });
    } catch (error) {
      const text = errorText(error);
      deps.logClientFailure(`${client.id}: ${text}`);
      setConnect({ kind: "failed", error: text, client: client.label });
    }
  };

  const failureText = (error: string, label: string) => {
    const refusal = mergeRefusal(error);
    return refusal === null ? error : wordRefusal(refusal, label, t);
  };

  const copyTitle = deps.copyConcealed === null ? unavailable : undefined;
  const shownCommand = typeof token === "string" ? commandLine(server, maskToken(token)) : "";
  const shownConfig = typeof token === "string" ? configText(server, maskToken(token)) : "";
  const fullCommand = () => commandLine(server, token as string);
  const fullConfig = () => configText(server, token as string);

  return (
    <SettingsSection setting="mcp" title={t("settings.mcp.title")}>
      <SettingCheck
        label={t("settings.mcp.toggle")}
        hint={t("settings.mcp.hint")}
        checked={enabled}
        disabled={token === undefined}
        onChange={(on) => void toggle(on)}
      />
      {tokenError !== null && (device.mcpEnabled === true || acted) && <SettingNotice>{t("settings.mcp.tokenFailed", { error: tokenError })}</SettingNotice>}
      {enabled && (
        <div className="agent-connect">
          {deps.server === null ? (
            <SettingNotice tone="info">{unavailable}</SettingNotice>
          ) : status.kind === "running" ? (
            <SettingNotice tone="info">{t("settings.mcp.running", { port: server.port })}</SettingNotice>
          ) : status.kind === "stopped" ? (
            <SettingNotice>{t("settings.mcp.notRunning")}</SettingNotice>
          ) : null}

          <p className="settings-hint">{t("settings.mcp.connectHint")}</p>
          <div className="agent-snippet">
            <code data-agent-command>{shownCommand}</code>
            <button type="button" disabled={copyTitle !== undefined} title={copyTitle} onClick={() => void copy("command", fullCommand())}>
              {copied === "command" ? t("settings.mcp.copied") : t("settings.mcp.copy")}
            </button>
          </div>

          <p className="settings-hint">{t("settings.mcp.configHint")}</p>
          <div className="agent-snippet">
            <pre data-agent-config>{shownConfig}</pre>
            <button
              type="button"
              disabled={copyTitle !== undefined}
              title={copyTitle}
              onClick={() => void copy("config", fullConfig()).then((done) => done && setConfigCopied(true))}
            >
              {copied === "config" ? t("settings.mcp.copied") : t("settings.mcp.copyConfig")}
            </button>
          </div>
          {configCopied && <p className="settings-hint">{t("settings.mcp.configPathHint")}</p>}

          <h4 className="agent-subheading">{t("settings.mcp.connectTitle")}</h4>
          <p className="settings-hint">{t("settings.mcp.connectIntro")}</p>
          <SettingRow label={t("settings.mcp.client")} hint={found.noneFound ? t("settings.mcp.notInstalledHint") : undefined}>
            <select
              value={client.id}
              data-agent-client
              onChange={(event) => {
                setChosen(event.currentTarget.value as ClientId);
                setConnect({ kind: "idle" });
              }}
            >
              {found.clients.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
          </SettingRow>
          <p className="settings-hint" data-agent-client-path>
            {t("settings.mcp.clientPath", { path: home === null ? client.file : clientFileHere(client.file, home) })}
          </p>
          {client.form.kind === "copy" ? (
            <div className="agent-actions">
              <button
                type="button"
                disabled={copyTitle !== undefined}
                title={copyTitle}
                onClick={() => void copy("client", client.form.kind === "copy" && client.form.copies === "command" ? fullCommand() : fullConfig())}
              >
                {copied === "client" ? t("settings.mcp.copied") : client.form.copies === "command" ? t("settings.mcp.copy") : t("settings.mcp.copyConfig")}
              </button>
              <span className="settings-hint">{t(client.form.hintKey)}</span>
            </div>
          ) : (
            <div className="agent-actions">
              <button
                type="button"
                data-agent-connect
                disabled={deps.server === null || connect.kind === "connecting"}
                title={deps.server === null ? unavailable : undefined}
                onClick={() => void connectClient()}
              >
                {connect.kind === "connecting" ? t("settings.mcp.connecting") : t("settings.mcp.connect", { client: client.label })}
              </button>
            </div>
          )}
          {connect.kind === "done" && <SettingNotice tone="info">{t("settings.mcp.connected", { path: connect.path, client: connect.client })}</SettingNotice>}
          {connect.kind === "failed" && <SettingNotice>{t("settings.mcp.connectFailed", { error: failureText(connect.error, connect.client) })}</SettingNotice>}

          <div className="agent-actions">
            <button type="button" data-agent-regen onClick={() => void regenerate()}>
              {t("settings.mcp.regen")}
            </button>
          </div>
          <p className="settings-hint">{t("settings.mcp.regenHint")}</p>
          <p className="settings-hint">{t("settings.mcp.toolsHint")}</p>
        </div>
      )}

      {enabled && (
        <>
          <SettingCheck
            setting="mcp-anyhost"
            label={t("settings.mcp.allowAnyHost")}
            hint={t("settings.mcp.allowAnyHostHint")}
            checked={device.mcpAllowAnyHost === true}
            onChange={(on) => void deps.device.mutate((current) => withFlag(current, "mcpAllowAnyHost", on))}
          />
          <AgentWidgets modules={modules} device={device} deps={deps} />
        </>
      )}
    </SettingsSection>
  );
}

function AgentWidgets({ modules, device, deps }: { modules: readonly WidgetModule[]; device: DeviceRecord; deps: AgentSettingsDeps }) {
  const { t } = useI18n();
  const capable = agentCapableModules(modules);
  return (
    <div className="agent-widgets" data-setting="mcp-widgets">
      <h4 className="agent-subheading">{t("settings.mcp.widgets")}</h4>
      <p className="settings-hint">{t("settings.mcp.widgetsHint")}</p>
      {capable.length === 0 ? (
        <p className="settings-hint">{t("settings.mcp.noWidgets")}</p>
      ) : (
        capable.map((module) => (
          <div key={module.id} data-agent-widget={module.id}>
            <SettingCheck
              label={moduleName(module, t)}
              hint={module.mcp === "disabled" ? t("settings.mcp.optIn") : undefined}
              checked={isAgentExposed(module, device)}
              onChange={(show) => void deps.device.mutate((current) => ({ ...current, ...setAgentExposed(module, current, show) }))}
            />
          </div>
        ))
      )}
    </div>
  );
}
