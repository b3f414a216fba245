// The time tab: an epoch number or a local date, each shown as the other.
import { useState } from "react";
import { useI18n } from "../../i18n";
import { fromDatetimeLocal, parseEpoch, toDatetimeLocal } from "./time";
import type { DevtoolsInputs } from "./tools";
import { CopyButton, ErrorLine, errorOf, useOpenedAt, type Patch } from "./tool-parts";

export function TimeTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t, locale } = useI18n();
  const now = useOpenedAt();
  const reading = parseEpoch(inputs.epoch, now, locale);
  const [openedAt] = useState(() => toDatetimeLocal(now, new Date(now).getTimezoneOffset()));
  const local = inputs.dateLocal === "" ? openedAt : inputs.dateLocal;
  const guess = new Date(local).getTime();
  const localMs = Number.isFinite(guess) ? fromDatetimeLocal(local, new Date(guess).getTimezoneOffset()) : null;
  return (
    <div className="dt-tool" data-tool="time">
      <h4>{t("devtools.time.epochToDate")}</h4>
      <div className="dt-row">
        <input
          value={inputs.epoch}
          placeholder={t("devtools.time.epochPlaceholder")}
          aria-label={t("devtools.time.epochToDate")}
          spellCheck={false}
          onChange={(event) => patch({ epoch: event.target.value })}
        />
        <button type="button" onClick={() => patch({ epoch: String(Math.floor(Date.now() / 1000)) })}>
          {t("devtools.time.now")}
        </button>
      </div>
      {reading !== null &&
        (reading.ok ? (
          <dl className="dt-fields">
            <div>
              <dt>{t("devtools.time.local")}</dt>
              <dd>{reading.value.local}</dd>
            </div>
            <div>
              <dt>UTC</dt>
              <dd>{reading.value.iso}</dd>
            </div>
            <div>
              <dt>{t("devtools.time.relative")}</dt>
              <dd>{reading.value.relative}</dd>
            </div>
            <div>
              <dt>{t("devtools.time.seconds")}</dt>
              <dd>{reading.value.seconds}</dd>
            </div>
            <div>
              <dt>{t("devtools.time.millis")}</dt>
              <dd>{reading.value.ms}</dd>
            </div>
            <div>
              <dt>{t("devtools.time.readAs")}</dt>
              <dd>{t(`devtools.time.unit.${reading.value.unit}`)}</dd>
            </div>
          </dl>
        ) : (
          <ErrorLine>{errorOf(t, reading)}</ErrorLine>
        ))}
      <h4>{t("devtools.time.dateToEpoch")}</h4>
      <input
        type="datetime-local"
        step={1}
        value={local}
        aria-label={t("devtools.time.dateToEpoch")}
        onChange={(event) => patch({ dateLocal: event.target.value })}
      />
      {localMs !== null && (
        <dl className="dt-fields">
          <div>
            <dt>{t("devtools.time.seconds")}</dt>
            <dd>
              <code>{Math.floor(localMs / 1000)}</code>
              <CopyButton text={String(Math.floor(localMs / 1000))} />
            </dd>
          </div>
          <div>
            <dt>{t("devtools.time.millis")}</dt>
            <dd>
              <code>{localMs}</code>
              <CopyButton text={String(localMs)} />
            </dd>
          </div>
        </dl>
      )}
    </div>
  );
}
