// The regular expression tab: matches or replacements, run off the page's thread.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { browserRegexRunner, type RegexOutcome } from "./regex-runner";
import type { DevtoolsInputs } from "./tools";
import { ErrorLine, log, Output, type Patch } from "./tool-parts";

export function RegexTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t, tn } = useI18n();
  const runner = useMemo(() => browserRegexRunner((message) => log.warn(message)), []);
  useEffect(() => () => runner.dispose(), [runner]);
  const [outcome, setOutcome] = useState<{ key: string; value: RegexOutcome } | null>(null);
  const { regexPattern: pattern, regexFlags: flags, regexText: text, regexReplace: replace, regexReplacement: replacement } = inputs;
  const key = JSON.stringify([pattern, flags, text, replace, replacement]);
  useEffect(() => {
    let live = true;
    void runner.run(replace ? { pattern, flags, text, replacement } : { pattern, flags, text }).then((value) => {
      if (live && value.kind !== "superseded") setOutcome({ key, value });
    });
    return () => {
      live = false;
    };
  }, [runner, key, pattern, flags, text, replace, replacement]);
  const current = outcome !== null && outcome.key === key ? outcome.value : null;
  let body: ReactNode;
  if (current === null) body = pattern !== "" && <p className="dt-note">…</p>;
  else if (current.kind === "timeout") body = <ErrorLine>{t("devtools.regex.timeout")}</ErrorLine>;
  else if (current.kind === "unavailable") body = <ErrorLine>{t("devtools.regex.noWorker")}</ErrorLine>;
  else if (current.kind === "superseded") body = null;
  else if (!current.result.ok) body = <ErrorLine>{current.result.error}</ErrorLine>;
  else if (current.kind === "replaced") {
    body = (
      <>
        <p className="dt-count-line">{tn("devtools.regex.replaced", current.result.value.count)}</p>
        <Output value={current.result.value.replaced} />
      </>
    );
  } else {
    const { matches, truncated } = current.result.value;
    body = pattern !== "" && (
      <>
        <p className="dt-count-line">
          {tn("devtools.regex.matches", matches.length + truncated)}
          {truncated > 0 && t("devtools.regex.more", { n: truncated })}
        </p>
        <ol className="dt-matches">
          {matches.map((match, index) => (
            <li key={index}>
              <code>{match.text === "" ? "∅" : match.text}</code> <span className="dt-index">@{match.index}</span>
              {match.groups.map((group, number) => (
                <span key={number} className="dt-group" title={t("devtools.regex.group")} data-missing={group === undefined}>
                  ${number + 1}: {group === undefined ? t("devtools.regex.noGroup") : group === "" ? "∅" : group}
                </span>
              ))}
              {match.named &&
                Object.entries(match.named).map(([name, group]) => (
                  <span key={name} className="dt-group">
                    {name}: {group === undefined ? t("devtools.regex.noGroup") : group === "" ? "∅" : group}
                  </span>
                ))}
            </li>
          ))}
        </ol>
      </>
    );
  }
  return (
    <div className="dt-tool" data-tool="regex">
      <div className="dt-regex">
        <span>/</span>
        <input
          value={pattern}
          placeholder={t("devtools.regex.patternPlaceholder")}
          aria-label="Regex"
          spellCheck={false}
          onChange={(event) => patch({ regexPattern: event.target.value })}
        />
        <span>/</span>
        <input
          className="dt-flags"
          value={flags}
          placeholder="gim"
          aria-label="flags"
          spellCheck={false}
          onChange={(event) => patch({ regexFlags: event.target.value })}
        />
      </div>
      <textarea
        value={text}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.regex.textPlaceholder")}
        aria-label={t("devtools.regex.textPlaceholder")}
        onChange={(event) => patch({ regexText: event.target.value })}
      />
      <div className="dt-row">
        <label>
          <input type="checkbox" checked={replace} onChange={(event) => patch({ regexReplace: event.target.checked })} /> {t("devtools.regex.replaceMode")}
        </label>
        {replace && (
          <input
            value={replacement}
            placeholder={t("devtools.regex.replacementPlaceholder")}
            aria-label={t("devtools.regex.replaceMode")}
            spellCheck={false}
            onChange={(event) => patch({ regexReplacement: event.target.value })}
          />
        )}
      </div>
      {pattern !== "" && !flags.includes("g") && <p className="dt-note">{t("devtools.regex.alwaysGlobal")}</p>}
      {body}
    </div>
  );
}
