// The request tile's fields: method and address, headers, body, the auth scheme and the token kept in the secrets layer.
import { Trash2, X } from "../../ui/lucide";
import type { Translator } from "../../i18n";
import { HTTP_METHODS, needsCredential, tokenOriginProblem, type ActionRecord, type AuthType } from "./model";
import type { TileEditor } from "./tile-editor";

export function HttpFields({ t, editor, tile, privateSession }: { t: Translator["t"]; editor: TileEditor; tile: ActionRecord; privateSession: boolean }) {
  const { update, credential, setCredential } = editor;
  return (
    <>
      <div className="actions-row">
        <select aria-label="Method" value={tile.method ?? "GET"} onChange={(event) => update({ method: event.target.value })}>
          {HTTP_METHODS.map((method) => (
            <option key={method}>{method}</option>
          ))}
        </select>
        <input aria-label="URL" placeholder={t("actions.urlPlaceholder")} value={tile.url ?? ""} onChange={(event) => update({ url: event.target.value })} />
      </div>
      {(tile.headers ?? []).map(([name, value], index) => (
        <div className="actions-row" key={index}>
          <input
            placeholder={t("actions.headerName")}
            aria-label={t("actions.headerName")}
            value={name}
            onChange={(event) => update({ headers: (tile.headers ?? []).map((pair, i) => (i === index ? [event.target.value, pair[1]] : pair)) })}
          />
          <input
            placeholder={t("actions.headerValue")}
            aria-label={t("actions.headerValue")}
            value={value}
            onChange={(event) => update({ headers: (tile.headers ?? []).map((pair, i) => (i === index ? [pair[0], event.target.value] : pair)) })}
          />
          <button
            type="button"
            className="icon-button"
            aria-label={t("actions.removeHeader")}
            title={t("actions.removeHeader")}
            onClick={() => update({ headers: (tile.headers ?? []).filter((_, i) => i !== index) })}
          >
            <X size={12} />
          </button>
        </div>
      ))}
      <button type="button" className="button" onClick={() => update({ headers: [...(tile.headers ?? []), ["", ""]] })}>
        {t("actions.addHeader")}
      </button>
      <textarea rows={2} placeholder={t("actions.bodyPlaceholder")} value={tile.body ?? ""} onChange={(event) => update({ body: event.target.value })} />
      <label className="actions-row">
        <span>{t("actions.auth.label")}</span>
        <select
          value={tile.auth?.type ?? "none"}
          onChange={(event) => update({ auth: { type: event.target.value as AuthType, headerName: tile.auth?.headerName } })}
        >
          <option value="none">{t("actions.auth.none")}</option>
          <option value="bearer">{t("actions.auth.bearer")}</option>
          <option value="header">{t("actions.auth.header")}</option>
        </select>
      </label>
      {tile.auth?.type === "header" && (
        <input
          placeholder={t("actions.auth.headerNamePlaceholder")}
          value={tile.auth.headerName ?? ""}
          onChange={(event) => update({ auth: { type: "header", headerName: event.target.value } })}
        />
      )}
      {needsCredential(tile) && (
        <>
          <div className="actions-row">
            <input
              type="password"
              aria-label={t("actions.auth.label")}
              disabled={privateSession || credential?.status === "loading"}
              placeholder={credential?.status === "loading" ? t("actions.auth.loading") : t("actions.auth.tokenPlaceholder")}
              value={credential?.actionId === tile.id ? credential.value : ""}
              onChange={(event) => setCredential({ actionId: tile.id, status: "ready", value: event.target.value, dirty: true, loaded: true })}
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
          {tokenOriginProblem(tile) && <small className="actions-warn">{t("actions.originHint")}</small>}
        </>
      )}
    </>
  );
}
