// The JWT tab: a token's header, payload and times, and its signature check.
import { useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n";
import { decodeJwt, verifyJwt, type JwtVerdict } from "./jwt";
import { fullDateTime } from "./time";
import { ErrorLine, errorOf, Output, useOpenedAt, CodeInput } from "./tool-parts";

export function JwtTab() {
  const { t, locale } = useI18n();
  // Tokens and keys are credentials: they live in this view only.
  const [token, setToken] = useState("");
  const [key, setKey] = useState("");
  const [verdict, setVerdict] = useState<{ input: string; value: JwtVerdict } | null>(null);
  const openedAt = useOpenedAt();
  const decoded = useMemo(() => decodeJwt(token, openedAt, locale), [token, openedAt, locale]);
  const input = JSON.stringify([token, key]);
  useEffect(() => {
    let live = true;
    void verifyJwt(token, key).then((value) => {
      if (live) setVerdict({ input, value });
    });
    return () => {
      live = false;
    };
  }, [token, key, input]);
  const current = verdict !== null && verdict.input === input ? verdict.value : null;
  const verdictText = (value: JwtVerdict): string | null => {
    switch (value.state) {
      case "idle":
        return null;
      case "valid":
        return t("devtools.jwt.sigValid", { alg: value.alg });
      case "invalid":
        return t("devtools.jwt.sigInvalid", { alg: value.alg });
      case "algNone":
        return t("devtools.jwt.sigAlgNone");
      case "unsupported":
        return t("devtools.jwt.sigUnsupported", { alg: value.alg });
      case "badKey":
        return t("devtools.jwt.sigBadKey", { detail: value.detail.trim() || t(`devtools.jwt.keyProblem.${value.problem}`, { alg: value.alg }) });
      case "malformed":
        return t("devtools.jwt.sigMalformed");
      case "encrypted":
        return t("devtools.jwt.sigEncrypted");
    }
  };
  const shownVerdict = current === null ? null : verdictText(current);
  return (
    <div className="dt-tool" data-tool="jwt">
      <CodeInput value={token} rows={4} placeholder={t("devtools.jwt.placeholder")} label="JWT" onChange={setToken} />
      {decoded !== null &&
        (decoded.ok ? (
          <>
            {decoded.value.expired !== null && (
              <p className={decoded.value.expired ? "dt-warn" : "dt-ok"}>{t(decoded.value.expired ? "devtools.jwt.expired" : "devtools.jwt.valid")}</p>
            )}
            <dl className="dt-fields">
              {decoded.value.times.map((time) => (
                <div key={time.claim}>
                  <dt>{t(`devtools.jwt.claim.${time.claim}`)}</dt>
                  <dd>{time.outOfRange ? `${time.seconds} · ${t("devtools.jwt.outOfRange")}` : `${fullDateTime(time.ms, locale)} · ${time.relative}`}</dd>
                </div>
              ))}
            </dl>
            <h4>Header</h4>
            <Output value={decoded.value.headerText} rows={3} label="Header" />
            <h4>Payload</h4>
            <Output value={decoded.value.payloadText} rows={6} label="Payload" />
          </>
        ) : (
          <ErrorLine>{errorOf(t, decoded)}</ErrorLine>
        ))}
      <h4>{t("devtools.jwt.verifyTitle")}</h4>
      <CodeInput value={key} rows={3} placeholder={t("devtools.jwt.keyPlaceholder")} label={t("devtools.jwt.verifyTitle")} onChange={setKey} />
      {shownVerdict !== null && current !== null && (
        <p className={current.state === "valid" ? "dt-ok" : "dt-warn"} data-verdict={current.state}>
          {shownVerdict}
        </p>
      )}
      <p className="dt-note">{t("devtools.jwt.note")}</p>
    </div>
  );
}
