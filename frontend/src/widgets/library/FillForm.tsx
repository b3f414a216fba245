// The form that fills a template's variables and copies the result.
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { copySnippet } from "./copy";
import { expandTemplate, templateVariables, type Snippet } from "./model";

const FILL_CLOSE_MS = 900;

type FillState = "idle" | "busy" | "done" | "failed";

export function FillForm({ snippet, onClose, onCopied }: { snippet: Snippet; onClose: (copied: boolean) => void; onCopied?: () => void }) {
  const { t, locale } = useI18n();
  const variables = templateVariables(snippet.body);
  const [values, setValues] = useState<Record<string, string>>({});
  const [state, setState] = useState<FillState>("idle");
  const copiedRef = useRef(false);
  useEffect(() => {
    if (state !== "done") return;
    const timers = clock();
    const timer = timers.setTimeout(() => onClose(true), FILL_CLOSE_MS);
    return () => timers.clearTimeout(timer);
  }, [state, onClose]);
  const copy = async (withValues: boolean) => {
    if (state === "busy" || state === "done") return;
    setState("busy");
    const ok = await copySnippet(snippet, withValues ? values : {}, locale);
    if (ok) {
      copiedRef.current = true;
      onCopied?.();
    }
    setState(ok ? "done" : "failed");
  };
  const [now] = useState(() => Date.now());
  const preview = expandTemplate(snippet.body, values, { now, clipboard: "", locale });
  return (
    <div
      className="lib-fill"
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.stopPropagation();
          onClose(copiedRef.current);
        } else if (event.key === "Enter" && (!event.shiftKey || event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          void copy(true);
        }
      }}
    >
      <strong>{snippet.title}</strong>
      {variables.map((name, index) => (
        <label key={name} className="lib-fill-field">
          <span>{name}</span>
          <input
            autoFocus={index === 0}
            placeholder={t("library.vars.valuePlaceholder")}
            value={values[name] ?? ""}
            onChange={(event) => setValues((current) => ({ ...current, [name]: event.target.value }))}
          />
        </label>
      ))}
      <pre className="lib-fill-preview" data-testid="fill-preview">
        {preview}
      </pre>
      <p className="lib-hint">{t("library.vars.emptyHint")}</p>
      {state === "failed" && <p className="lib-error">{t("library.vars.failed")}</p>}
      <div className="lib-buttons">
        <button type="button" className="button" onClick={() => onClose(copiedRef.current)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button" onClick={() => void copy(false)}>
          {t("library.vars.copyRaw")}
        </button>
        <button type="button" className="button-primary" disabled={state === "busy"} onClick={() => void copy(true)}>
          {state === "done" ? `✓ ${t("library.vars.copied")}` : t("library.vars.copy")}
        </button>
      </div>
    </div>
  );
}
