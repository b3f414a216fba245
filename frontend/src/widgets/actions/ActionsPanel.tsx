import { ChevronDown, ChevronRight, Folder, Globe, Link, Mail, Pencil, Play, Plus, Rocket, Star, Terminal, Trash2, Webhook, X, Zap } from "../../ui/lucide";
import { type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { secretDelete, secretGet, secretSet } from "../../commands/config";
import { useI18n } from "../../i18n";
import { errorText } from "../../log";
import { isPrivateSession } from "../../store";
import { EmptyState } from "../../ui";
import {
  ACTION_COLORS,
  ACTION_ICONS,
  ACTIONS_HISTORY_MAX,
  actionParams,
  applyParams,
  formatDuration,
  freshRecord,
  HTTP_METHODS,
  invalidTile,
  needsCredential,
  statusText,
  tokenOriginProblem,
  willRunText,
  type ActionKind,
  type ActionRecord,
  type AuthType,
  type RunOutcome,
} from "./model";
import { runAction, runRegistry } from "./run";
import { actionsStore, clearHistory, historyStore, setKeepOutput } from "./store";
import "./actions.css";

const ICONS: Record<string, LucideIcon> = {
  zap: Zap,
  globe: Globe,
  webhook: Webhook,
  terminal: Terminal,
  folder: Folder,
  rocket: Rocket,
  play: Play,
  mail: Mail,
  star: Star,
  link: Link,
};
const KINDS: ActionKind[] = ["url", "open", "http", "script"];
const PLATFORM = { home: "~/", pathSep: "/", appPath: "/usr/bin/app" };

interface Credential {
  actionId: string;
  status: "ready" | "loading" | "error";
  value: string;
  dirty: boolean;
  loaded: boolean;
}

interface CredentialNotice {
  kind: "save" | "remove";
  label: string;
  error: string;
  proceed: () => void;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

export default function ActionsPanel() {
  const { t, tn } = useI18n();
  const data = actionsStore().use();
  const history = historyStore().use();
  const tiles = Array.isArray(data.actions) ? data.actions : [];
  const entries = Array.isArray(history.entries) ? history.entries : [];
  useSyncExternalStore(
    (notify) => runRegistry.subscribe(notify),
    () => tiles.map((tile) => (runRegistry.isRunning(tile.id) ? "1" : "0")).join(""),
  );
  const [results, setResults] = useState<Record<string, RunOutcome>>({});
  const [edited, setEdited] = useState<ActionRecord | null>(null);
  const [isNew, setIsNew] = useState(false);
  const [credential, setCredential] = useState<Credential | null>(null);
  const [notice, setNotice] = useState<CredentialNotice | null>(null);
  const [drawer, setDrawer] = useState<{ tile: ActionRecord; params: string[]; values: Record<string, string> } | null>(null);
  const [tab, setTab] = useState<"tiles" | "history">("tiles");
  const [openRow, setOpenRow] = useState<number | null>(null);
  const [announce, setAnnounce] = useState("");
  const privateSession = isPrivateSession();
  const reading = useRef<string | null>(null);

  const openForm = (tile: ActionRecord | null) => {
    setNotice(null);
    if (tile === null) {
      const fresh = freshRecord("url", crypto.randomUUID());
      setEdited(fresh);
      setIsNew(true);
      setCredential({ actionId: fresh.id, status: "ready", value: "", dirty: false, loaded: true });
    } else {
      setEdited(structuredClone(tile));
      setIsNew(false);
      setCredential({ actionId: tile.id, status: "ready", value: "", dirty: false, loaded: privateSession });
    }
  };
  const closeForm = () => {
    setEdited(null);
    setCredential(null);
    setNotice(null);
  };

  // The stored token of the edited request tile, read once per tile.
  useEffect(() => {
    if (!edited || !needsCredential(edited) || privateSession) return;
    const state = credential;
    if (state && state.actionId === edited.id && (state.loaded || state.dirty || state.status === "loading")) return;
    const id = edited.id;
    if (reading.current === id) return;
    reading.current = id;
    setCredential({ actionId: id, status: "loading", value: "", dirty: false, loaded: false });
    secretGet(`actions.${id}`).then(
      (token) => {
        reading.current = null;
        setCredential((current) =>
          current && current.actionId === id && !current.dirty ? { actionId: id, status: "ready", value: token ?? "", dirty: false, loaded: true } : current,
        );
      },
      () => {
        reading.current = null;
        setCredential((current) => (current && current.actionId === id ? { ...current, status: "error", dirty: false, loaded: true } : current));
      },
    );
  }, [edited, credential, privateSession]);

  const blocked =
    edited !== null &&
    needsCredential(edited) &&
    !privateSession &&
    (credential === null || credential.actionId !== edited.id || credential.status === "loading" || !credential.loaded);
  const invalid = edited === null || invalidTile(edited);

  const commit = (tile: ActionRecord) => {
    void actionsStore().mutate((current) => {
      const list = Array.isArray(current.actions) ? current.actions : [];
      const exists = list.some((other) => other.id === tile.id);
      return { ...current, version: 1, actions: exists ? list.map((other) => (other.id === tile.id ? tile : other)) : [...list, tile] };
    });
    closeForm();
  };

  const save = (anyway = false) => {
    if (!edited || invalid || blocked) return;
    const tile = edited;
    const plan = !needsCredential(tile)
      ? "delete"
      : credential?.status === "ready"
        ? credential.value.trim() !== ""
          ? "write"
          : credential.dirty
            ? "delete"
            : "keep"
        : "keep";
    if (privateSession || plan === "keep" || anyway) return commit(tile);
    const call = plan === "write" ? secretSet(`actions.${tile.id}`, credential!.value.trim()) : secretDelete(`actions.${tile.id}`);
    call.then(
      () => commit(tile),
      (error: unknown) => setNotice({ kind: "save", label: tile.label, error: errorText(error), proceed: () => save(true) }),
    );
  };

  const remove = (tile: ActionRecord, anyway = false) => {
    const drop = () => {
      void actionsStore().mutate((current) => ({
        ...current,
        actions: (Array.isArray(current.actions) ? current.actions : []).filter((other) => other.id !== tile.id),
      }));
      if (edited?.id === tile.id) closeForm();
      setNotice(null);
    };
    if (privateSession || anyway) return drop();
    secretDelete(`actions.${tile.id}`).then(drop, (error: unknown) =>
      setNotice({ kind: "remove", label: tile.label, error: errorText(error), proceed: () => remove(tile, true) }),
    );
  };

  const showResult = (tile: ActionRecord, outcome: RunOutcome) => {
    setResults((current) => ({ ...current, [tile.id]: outcome }));
    setAnnounce(`${tile.label}: ${statusText(outcome, t)}`);
  };

  const run = (tile: ActionRecord, values: Record<string, string>) => {
    const number = runRegistry.take(tile.id);
    if (number === null) return;
    setDrawer(null);
    setAnnounce(`${tile.label}: ${t("actions.running")}`);
    void runAction(tile, values, data.allowScripts === true, false)
      .then((outcome) => {
        if (runRegistry.isLatest(tile.id, number)) showResult(tile, outcome);
      })
      .finally(() => runRegistry.release(tile.id));
  };

  const click = (tile: ActionRecord) => {
    if (tile.kind === "script" && data.allowScripts !== true) return showResult(tile, { ok: false, info: "blocked", ms: 0 });
    if (runRegistry.isRunning(tile.id)) return;
    const params = actionParams(tile);
    if (params.length > 0 || tile.confirm === true || tile.kind === "script") {
      setDrawer({ tile, params, values: Object.fromEntries(params.map((name) => [name, ""])) });
      return;
    }
    run(tile, {});
  };

  const update = (patch: Partial<ActionRecord>) => setEdited((current) => (current ? { ...current, ...patch } : current));
  const onFormKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      closeForm();
    }
  };

  return (
    <div className="actions">
      <div className="actions-head">
        <span>{tn("actions.countLabel", tiles.length)}</span>
        <button
          type="button"
          className="icon-button actions-add"
          aria-label={t("actions.add")}
          title={t("actions.add")}
          onClick={() => (edited ? closeForm() : openForm(null))}
        >
          {edited ? <X size={14} /> : <Plus size={14} />}
        </button>
      </div>
      {notice && (
        <div className="actions-notice" role="alert">
          <p>{t(notice.kind === "save" ? "actions.secretSaveFailed" : "actions.secretRemoveFailed", { label: notice.label })}</p>
          <p className="actions-muted">{notice.error}</p>
          <button type="button" className="button" onClick={() => setNotice(null)}>
            {t("actions.cancel")}
          </button>
          <button type="button" className="button" onClick={notice.proceed}>
            {t(notice.kind === "save" ? "actions.saveAnyway" : "actions.removeAnyway")}
          </button>
        </div>
      )}
      {edited && (
        <div className="actions-form" onKeyDown={onFormKey} data-actions-form>
          <div className="actions-kinds" role="group" aria-label={t("actions.kindGroup")}>
            {KINDS.map((kind) => (
              <button
                type="button"
                key={kind}
                className="chip"
                aria-pressed={edited.kind === kind}
                onClick={() => setEdited(freshRecord(kind, edited.id, { label: edited.label, icon: edited.icon, color: edited.color }))}
              >
                {t(`actions.kind.${kind}`)}
              </button>
            ))}
          </div>
          <input
            autoFocus
            aria-label={t("actions.labelPlaceholder")}
            placeholder={t("actions.labelPlaceholder")}
            value={edited.label}
            onChange={(event) => update({ label: event.target.value })}
          />
          <div className="actions-icons" role="group" aria-label={t("actions.icon")}>
            {ACTION_ICONS.map((name) => {
              const Icon = ICONS[name]!;
              return (
                <button
                  type="button"
                  key={name}
                  className="icon-button"
                  title={name}
                  aria-label={name}
                  aria-pressed={edited.icon === name}
                  onClick={() => update({ icon: name })}
                >
                  <Icon size={14} />
                </button>
              );
            })}
          </div>
          <div className="actions-colors" role="group" aria-label={t("actions.color")}>
            <button
              type="button"
              className="actions-swatch actions-swatch-default"
              title={t("actions.colorDefault")}
              aria-label={t("actions.colorDefault")}
              aria-pressed={!edited.color}
              onClick={() => update({ color: undefined })}
            />
            {ACTION_COLORS.map((color) => (
              <button
                type="button"
                key={color}
                className="actions-swatch"
                data-color={color}
                title={color}
                aria-label={color}
                aria-pressed={edited.color === color}
                onClick={() => update({ color })}
              />
            ))}
          </div>
          {edited.kind === "url" && (
            <input
              aria-label="URL"
              placeholder={t("actions.urlPlaceholder")}
              value={edited.url ?? ""}
              onChange={(event) => update({ url: event.target.value })}
            />
          )}
          {edited.kind === "open" && (
            <input
              aria-label={t("actions.kind.open")}
              placeholder={t("actions.pathPlaceholder", PLATFORM)}
              value={edited.path ?? ""}
              onChange={(event) => update({ path: event.target.value })}
            />
          )}
          {edited.kind === "http" && (
            <>
              <div className="actions-row">
                <select aria-label="Method" value={edited.method ?? "GET"} onChange={(event) => update({ method: event.target.value })}>
                  {HTTP_METHODS.map((method) => (
                    <option key={method}>{method}</option>
                  ))}
                </select>
                <input
                  aria-label="URL"
                  placeholder={t("actions.urlPlaceholder")}
                  value={edited.url ?? ""}
                  onChange={(event) => update({ url: event.target.value })}
                />
              </div>
              {(edited.headers ?? []).map(([name, value], index) => (
                <div className="actions-row" key={index}>
                  <input
                    placeholder={t("actions.headerName")}
                    aria-label={t("actions.headerName")}
                    value={name}
                    onChange={(event) => update({ headers: (edited.headers ?? []).map((pair, i) => (i === index ? [event.target.value, pair[1]] : pair)) })}
                  />
                  <input
                    placeholder={t("actions.headerValue")}
                    aria-label={t("actions.headerValue")}
                    value={value}
                    onChange={(event) => update({ headers: (edited.headers ?? []).map((pair, i) => (i === index ? [pair[0], event.target.value] : pair)) })}
                  />
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={t("actions.removeHeader")}
                    title={t("actions.removeHeader")}
                    onClick={() => update({ headers: (edited.headers ?? []).filter((_, i) => i !== index) })}
                  >
                    <X size={12} />
                  </button>
                </div>
              ))}
              <button type="button" className="button" onClick={() => update({ headers: [...(edited.headers ?? []), ["", ""]] })}>
                {t("actions.addHeader")}
              </button>
              <textarea
                rows={2}
                placeholder={t("actions.bodyPlaceholder")}
                value={edited.body ?? ""}
                onChange={(event) => update({ body: event.target.value })}
              />
              <label className="actions-row">
                <span>{t("actions.auth.label")}</span>
                <select
                  value={edited.auth?.type ?? "none"}
                  onChange={(event) => update({ auth: { type: event.target.value as AuthType, headerName: edited.auth?.headerName } })}
                >
                  <option value="none">{t("actions.auth.none")}</option>
                  <option value="bearer">{t("actions.auth.bearer")}</option>
                  <option value="header">{t("actions.auth.header")}</option>
                </select>
              </label>
              {edited.auth?.type === "header" && (
                <input
                  placeholder={t("actions.auth.headerNamePlaceholder")}
                  value={edited.auth.headerName ?? ""}
                  onChange={(event) => update({ auth: { type: "header", headerName: event.target.value } })}
                />
              )}
              {needsCredential(edited) && (
                <>
                  <div className="actions-row">
                    <input
                      type="password"
                      aria-label={t("actions.auth.label")}
                      disabled={privateSession || credential?.status === "loading"}
                      placeholder={credential?.status === "loading" ? t("actions.auth.loading") : t("actions.auth.tokenPlaceholder")}
                      value={credential?.actionId === edited.id ? credential.value : ""}
                      onChange={(event) => setCredential({ actionId: edited.id, status: "ready", value: event.target.value, dirty: true, loaded: true })}
                    />
                    {credential?.status === "ready" && !credential.dirty && credential.value !== "" && (
                      <button
                        type="button"
                        className="icon-button"
                        title={t("actions.auth.clear")}
                        aria-label={t("actions.auth.clear")}
                        onClick={() => setCredential({ ...credential, value: "", status: "ready", dirty: true })}
                      >
                        <Trash2 size={12} />
                      </button>
                    )}
                  </div>
                  {privateSession ? (
                    <small>{t("actions.auth.private")}</small>
                  ) : credential?.status === "loading" ? (
                    <small>{t("actions.auth.loading")}</small>
                  ) : credential?.status === "error" ? (
                    <small className="actions-warn">{t("actions.auth.loadFailed")}</small>
                  ) : credential && !credential.dirty && credential.value !== "" ? (
                    <small>{t("actions.auth.stored")}</small>
                  ) : null}
                  {tokenOriginProblem(edited) && <small className="actions-warn">{t("actions.originHint")}</small>}
                </>
              )}
            </>
          )}
          {edited.kind === "script" && (
            <>
              <input
                aria-label={t("actions.kind.script")}
                placeholder={t("actions.programPlaceholder", PLATFORM)}
                value={edited.program ?? ""}
                onChange={(event) => update({ program: event.target.value })}
              />
              <textarea
                rows={2}
                aria-label={t("actions.argsLabel")}
                placeholder={t("actions.argsLabel")}
                value={(edited.args ?? []).join("\n")}
                onChange={(event) =>
                  update({
                    args: event.target.value
                      .split("\n")
                      .map((line) => line.trim())
                      .filter((line) => line !== ""),
                  })
                }
              />
              <input
                placeholder={t("actions.cwdPlaceholder")}
                value={edited.cwd ?? ""}
                onChange={(event) => update({ cwd: event.target.value === "" ? undefined : event.target.value })}
              />
              {data.allowScripts !== true && <small className="actions-warn">{t("actions.scriptsDisabled")}</small>}
            </>
          )}
          <label className="actions-check">
            <input type="checkbox" checked={edited.confirm === true} onChange={(event) => update({ confirm: event.currentTarget.checked })} />
            {t("actions.confirm")}
          </label>
          <small>{t("actions.paramsHint")}</small>
          {blocked && <small>{t("actions.err.secretLoading")}</small>}
          <div className="actions-row actions-buttons">
            <button type="button" className="button" onClick={closeForm}>
              {t("actions.cancel")}
            </button>
            <button
              type="button"
              className="button button-primary"
              disabled={invalid || blocked}
              title={blocked ? t("actions.err.secretLoading") : undefined}
              onClick={() => save()}
            >
              {t(isNew ? "actions.save" : "actions.update")}
            </button>
          </div>
        </div>
      )}
      {drawer && (
        <div
          className="actions-drawer"
          data-actions-drawer
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.stopPropagation();
              setDrawer(null);
            }
          }}
        >
          <p className="actions-drawer-title">{drawer.params.length > 0 ? t("actions.paramsTitle") : t("actions.confirmRun", { label: drawer.tile.label })}</p>
          {drawer.params.map((name, index) => (
            <input
              key={name}
              autoFocus={index === 0}
              placeholder={name}
              aria-label={name}
              value={drawer.values[name] ?? ""}
              onChange={(event) => setDrawer({ ...drawer, values: { ...drawer.values, [name]: event.target.value } })}
              onKeyDown={(event) => event.key === "Enter" && run(drawer.tile, drawer.values)}
            />
          ))}
          {willRunText(applyParams(drawer.tile, drawer.values)) !== "" && (
            <p className="actions-muted">
              {t("actions.willRun")} <code>{willRunText(applyParams(drawer.tile, drawer.values))}</code>
            </p>
          )}
          <div className="actions-row actions-buttons">
            <button type="button" className="button" onClick={() => setDrawer(null)}>
              {t("actions.cancel")}
            </button>
            <button type="button" className="button button-primary" autoFocus={drawer.params.length === 0} onClick={() => run(drawer.tile, drawer.values)}>
              <Play size={12} /> {t("actions.run")}
            </button>
          </div>
        </div>
      )}
      <div className="actions-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "tiles"} onClick={() => setTab("tiles")}>
          {t("actions.tabTiles")} <span className="actions-muted">{tiles.length}</span>
        </button>
        <button type="button" role="tab" aria-selected={tab === "history"} onClick={() => setTab("history")}>
          {t("actions.tabHistory")} <span className="actions-muted">{entries.length}</span>
        </button>
      </div>
      {tab === "tiles" ? (
        <>
          {tiles.length === 0 && !edited ? (
            <EmptyState
              module="actions"
              icon={Zap}
              title={t("actions.empty.title")}
              hint={t("actions.empty.hint")}
              cta={{ label: t("actions.empty.cta"), onClick: () => openForm(null) }}
            />
          ) : (
            <div className="actions-grid">
              {tiles.map((tile) => {
                const Icon = ICONS[tile.icon] ?? Zap;
                const running = runRegistry.isRunning(tile.id);
                const outcome = running ? "running" : results[tile.id];
                const text = statusText(outcome, t);
                return (
                  <div key={tile.id} className="actions-tile" data-action-tile={tile.id} data-color={tile.color} aria-disabled={running || undefined}>
                    <button
                      type="button"
                      className="actions-tile-run"
                      title={running ? t("actions.running") : tile.label}
                      onClick={() => !running && click(tile)}
                    >
                      <Icon size={18} aria-hidden="true" />
                      <span className="actions-tile-label">{tile.label}</span>
                      <span
                        className={
                          outcome && outcome !== "running" ? (outcome.ok ? "actions-status actions-ok" : "actions-status actions-bad") : "actions-status"
                        }
                        data-action-status
                      >
                        {text}
                      </span>
                    </button>
                    <span className="actions-tile-tools">
                      <button
                        type="button"
                        className="icon-button"
                        title={t("actions.edit")}
                        aria-label={t("actions.editOne", { label: tile.label })}
                        onClick={() => openForm(tile)}
                      >
                        <Pencil size={11} />
                      </button>
                      <button
                        type="button"
                        className="icon-button"
                        title={t("actions.remove")}
                        aria-label={t("actions.removeOne", { label: tile.label })}
                        onClick={() => remove(tile)}
                      >
                        <X size={11} />
                      </button>
                    </span>
                  </div>
                );
              })}
            </div>
          )}
          <label className="actions-check">
            <input
              type="checkbox"
              checked={data.allowScripts === true}
              onChange={(event) => void actionsStore().set({ allowScripts: event.currentTarget.checked })}
            />
            {`🔒 ${t("actions.allowScripts")}`}
          </label>
          <small className="actions-muted">{t("actions.allowScriptsHint")}</small>
        </>
      ) : (
        <>
          {entries.length === 0 ? (
            <p className="actions-muted">{t("actions.historyEmpty")}</p>
          ) : (
            <>
              <div className="actions-head">
                <span>{t("actions.historyCount", { n: entries.length, max: ACTIONS_HISTORY_MAX })}</span>
                <button
                  type="button"
                  className="icon-button"
                  title={t("actions.clearHistory")}
                  aria-label={t("actions.clearHistory")}
                  onClick={() => void clearHistory()}
                >
                  <Trash2 size={12} />
                </button>
              </div>
              <ul className="actions-history">
                {entries.map((entry, index) => {
                  const at = new Date(entry.at);
                  const hasOutput = entry.out !== undefined || entry.err !== undefined;
                  return (
                    <li
                      key={`${entry.at}-${index}`}
                      className={entry.ok ? "actions-entry" : "actions-entry actions-entry-failed"}
                      data-history-entry={entry.actionId}
                    >
                      <div className="actions-row">
                        {hasOutput && (
                          <button
                            type="button"
                            className="icon-button"
                            aria-label={t(openRow === index ? "actions.hideOutput" : "actions.showOutput")}
                            onClick={() => setOpenRow(openRow === index ? null : index)}
                          >
                            {openRow === index ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                          </button>
                        )}
                        <span className="actions-entry-label">{entry.label || entry.actionId}</span>
                        <span className={entry.ok ? "actions-ok" : "actions-bad"}>{entry.info || t(entry.ok ? "actions.ok" : "actions.failed")}</span>
                      </div>
                      <small className="actions-muted">
                        {`${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())} · ${formatDuration(entry.ms)}`}
                        {entry.byAgent ? ` · ${t("actions.byAgent")}` : ""}
                      </small>
                      {openRow === index && (
                        <>
                          {entry.out && <pre className="actions-output">{entry.out}</pre>}
                          {entry.err && <pre className="actions-output actions-bad">{entry.err}</pre>}
                        </>
                      )}
                    </li>
                  );
                })}
              </ul>
            </>
          )}
          <label className="actions-check">
            <input type="checkbox" checked={data.keepOutput !== false} onChange={(event) => void setKeepOutput(event.currentTarget.checked)} />
            {t("actions.keepOutput")}
          </label>
          <small className="actions-muted">{t("actions.keepOutputHint")}</small>
        </>
      )}
      <span className="visually-hidden" aria-live="polite">
        {announce}
      </span>
    </div>
  );
}
