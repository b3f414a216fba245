// The device's name field and the pairing code's row: masked field, reveal, copy and a new code.
import { Check, Copy, Eye, EyeOff, RefreshCw } from "../../ui/lucide";
import type { Identity } from "./identity";
import { ICON, type Translate } from "./model";

export function IdentityFields({ t, identity }: { t: Translate; identity: Identity }) {
  const { code, codeShown, codeCopied } = identity;
  return (
    <>
      <label className="st-field">
        <span className="st-label">{t("sendto.thisDevice")}</span>
        <input
          type="text"
          data-field="name"
          value={identity.nameField}
          placeholder={t("sendto.namePlaceholder")}
          onChange={(event) => identity.editName(event.target.value)}
          onBlur={identity.commitName}
          onKeyDown={(event) => {
            if (event.key === "Enter") event.currentTarget.blur();
          }}
        />
      </label>
      <div className="st-field">
        <label className="st-label" htmlFor="sendto-code">
          {t("sendto.codeLabel")}
        </label>
        <div className="st-code-row">
          <input
            id="sendto-code"
            type={codeShown ? "text" : "password"}
            autoComplete="off"
            spellCheck={false}
            data-field="code"
            value={identity.codeField}
            disabled={code === null}
            placeholder={t("sendto.codePlaceholder")}
            onChange={(event) => identity.editCode(event.target.value)}
            onBlur={identity.commitCode}
            onKeyDown={(event) => {
              if (event.key === "Enter") event.currentTarget.blur();
            }}
          />
          <button
            type="button"
            className="st-icon-button"
            data-action="reveal-code"
            title={t(codeShown ? "sendto.hideCode" : "sendto.showCode")}
            aria-label={t(codeShown ? "sendto.hideCode" : "sendto.showCode")}
            aria-pressed={codeShown}
            onClick={identity.toggleCodeShown}
          >
            {codeShown ? <EyeOff size={ICON} aria-hidden="true" /> : <Eye size={ICON} aria-hidden="true" />}
          </button>
          <button
            type="button"
            className="st-icon-button"
            data-action="copy-code"
            title={t(codeCopied ? "sendto.codeCopied" : "sendto.copyCode")}
            aria-label={t("sendto.copyCode")}
            disabled={code === null || code === ""}
            onClick={identity.copyCode}
          >
            {codeCopied ? <Check size={ICON} aria-hidden="true" /> : <Copy size={ICON} aria-hidden="true" />}
          </button>
          <button
            type="button"
            className="st-icon-button"
            data-action="generate-code"
            title={t("sendto.generateCode")}
            aria-label={t("sendto.generateCode")}
            disabled={code === null}
            onClick={identity.newCode}
          >
            <RefreshCw size={ICON} aria-hidden="true" />
          </button>
        </div>
        <p className="st-hint">{t("sendto.codeHint")}</p>
        {identity.codeError !== null && <p className="st-error-text">{identity.codeError}</p>}
      </div>
    </>
  );
}
