// The cURL tab: a pasted command as code for the chosen target.
import { useI18n } from "../../i18n";
import { CURL_TARGET_LABELS, CURL_TARGETS, emitCode, fetchDropsBody, parseCurl, type CurlTarget } from "./curl";
import type { DevtoolsInputs } from "./tools";
import { ErrorLine, Output, type Patch, CodeInput } from "./tool-parts";

export function CurlTab({
  inputs,
  patch,
  command,
  setCommand,
}: {
  inputs: DevtoolsInputs;
  patch: Patch;
  command: string;
  setCommand: (command: string) => void;
}) {
  const { t } = useI18n();
  const parsed = command.trim() === "" ? null : parseCurl(command);
  const target = inputs.curlTarget;
  const code = parsed !== null && parsed.ok ? emitCode(parsed.request, target) : "";
  return (
    <div className="dt-tool" data-tool="curl">
      <CodeInput value={command} rows={5} placeholder={t("devtools.curl.placeholder")} label="cURL" onChange={setCommand} />
      <div className="dt-row">
        <label>
          {t("devtools.curl.target")}{" "}
          <select value={target} onChange={(event) => patch({ curlTarget: event.target.value as CurlTarget })}>
            {CURL_TARGETS.map((id) => (
              <option key={id} value={id}>
                {CURL_TARGET_LABELS[id]}
              </option>
            ))}
          </select>
        </label>
      </div>
      {parsed !== null &&
        (parsed.ok ? (
          <>
            <Output value={code} rows={10} label={CURL_TARGET_LABELS[target]} />
            {parsed.request.body !== null && !/(^|\s)(-X|--request)(\s|$)/.test(command) && (
              <p className="dt-note">{t("devtools.curl.methodNote", { method: parsed.request.method })}</p>
            )}
            {parsed.request.insecure && <p className="dt-warn">{t("devtools.curl.insecure")}</p>}
            {target === "fetch" && fetchDropsBody(parsed.request) && <p className="dt-warn">{t("devtools.curl.warn.fetchGetBody")}</p>}
            {parsed.request.warnings.map((code) => (
              <p key={code} className="dt-warn">
                {t(`devtools.curl.warn.${code}`)}
              </p>
            ))}
            {parsed.request.ignored.length > 0 && <p className="dt-note">{t("devtools.curl.ignoredFlags", { flags: parsed.request.ignored.join(", ") })}</p>}
          </>
        ) : (
          <ErrorLine>{t(parsed.key)}</ErrorLine>
        ))}
    </div>
  );
}
