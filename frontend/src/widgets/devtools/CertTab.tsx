// The certificate tab: a pasted PEM certificate's fields, dates and fingerprint.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { certFingerprint, certStatus, countPemBlocks, daysUntil, decodeCertificate } from "./cert";
import { fullDateTime } from "./time";
import type { DevtoolsInputs } from "./tools";
import { CopyButton, ErrorLine, useOpenedAt, type Patch, CodeInput } from "./tool-parts";

export function CertTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t, locale } = useI18n();
  const decoded = useMemo(() => (inputs.cert.trim() === "" ? null : decodeCertificate(inputs.cert)), [inputs.cert]);
  const [fingerprint, setFingerprint] = useState<{ of: Uint8Array; value: string } | null>(null);
  const der = decoded !== null && decoded.ok ? decoded.value.der : null;
  useEffect(() => {
    if (der === null) return;
    let live = true;
    certFingerprint(der).then(
      (value) => {
        if (live) setFingerprint({ of: der, value });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [der]);
  const now = useOpenedAt();
  const field = (label: string, value: ReactNode) => (
    <div>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
  let body: ReactNode = null;
  if (decoded !== null && !decoded.ok) body = <ErrorLine>{t(decoded.error)}</ErrorLine>;
  else if (decoded !== null && decoded.ok) {
    const cert = decoded.value;
    const status = certStatus(cert, now);
    const blocks = countPemBlocks(inputs.cert);
    const key = `${cert.publicKey.algorithm}${cert.publicKey.bits !== null ? ` ${cert.publicKey.bits} bit` : ""}${cert.publicKey.curve ? ` · ${cert.publicKey.curve}` : ""}`;
    body = (
      <>
        <p className={`dt-status dt-cert-${status}`} data-status={status}>
          {t(`devtools.cert.status.${status}`, { days: Math.abs(daysUntil(cert.notAfterMs, now)) })}
        </p>
        {blocks > 1 && <p className="dt-note">{t("devtools.cert.chainNote", { n: blocks })}</p>}
        <dl className="dt-fields">
          {field(t("devtools.cert.subject"), cert.subject.text)}
          {field(t("devtools.cert.issuer"), cert.selfSigned ? `${cert.issuer.text} · ${t("devtools.cert.selfSigned")}` : cert.issuer.text)}
          {field(t("devtools.cert.validity"), `${fullDateTime(cert.notBeforeMs, locale)} → ${fullDateTime(cert.notAfterMs, locale)}`)}
          {field(
            t("devtools.cert.altNames"),
            cert.altNames.length > 0 ? cert.altNames.join("  ") : <span className="dt-warn">{t("devtools.cert.noSan")}</span>,
          )}
          {field(t("devtools.cert.key"), key)}
          {field(t("devtools.cert.algorithm"), cert.signatureAlgorithm)}
          {field(t("devtools.cert.serial"), <code>{cert.serial}</code>)}
          {cert.keyUsage.length > 0 && field(t("devtools.cert.keyUsage"), cert.keyUsage.join(", "))}
          {cert.extendedKeyUsage.length > 0 && field(t("devtools.cert.extKeyUsage"), cert.extendedKeyUsage.join(", "))}
          {cert.basicConstraints !== null &&
            field(
              t("devtools.cert.basicConstraints"),
              `${t(cert.basicConstraints.ca ? "devtools.cert.ca" : "devtools.cert.notCa")}${cert.basicConstraints.pathLen !== null ? ` · pathLen ${cert.basicConstraints.pathLen}` : ""}`,
            )}
          {fingerprint !== null &&
            fingerprint.of === cert.der &&
            field(
              t("devtools.cert.fingerprint"),
              <>
                <code>{fingerprint.value}</code>
                <CopyButton text={fingerprint.value} />
              </>,
            )}
        </dl>
      </>
    );
  }
  return (
    <div className="dt-tool" data-tool="cert">
      <CodeInput value={inputs.cert} rows={5} placeholder={t("devtools.cert.placeholder")} label="SSL" onChange={(value) => patch({ cert: value })} />
      {body}
      <p className="dt-note">{t("devtools.cert.noChainCheck")}</p>
    </div>
  );
}
