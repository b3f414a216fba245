// The identifier tab: generates batches of ids or reads a pasted one.
import { useState } from "react";
import { useI18n } from "../../i18n";
import { clampCount, generateIds, ID_KINDS, inspectId } from "./ids";
import { fullDateTime } from "./time";
import type { DevtoolsInputs } from "./tools";
import { Choice, ErrorLine, Output, type Patch } from "./tool-parts";

export function IdsTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t, locale } = useI18n();
  const kind = inputs.idKind;
  const count = clampCount(inputs.idCount);
  const [ids, setIds] = useState<string[]>(() => (kind === "inspect" ? [] : generateIds(kind, count, Date.now())));
  const regenerate = (next: Partial<DevtoolsInputs>) => {
    const nextKind = next.idKind ?? kind;
    const nextCount = clampCount(next.idCount ?? count);
    if (nextKind !== "inspect") setIds(generateIds(nextKind, nextCount, Date.now()));
    patch(next);
  };
  const info = kind === "inspect" && inputs.inspect.trim() !== "" ? inspectId(inputs.inspect) : null;
  const kinds = [...ID_KINDS.map((id) => ({ id, label: t(`devtools.ids.${id}`) })), { id: "inspect" as const, label: t("devtools.ids.inspect") }];
  return (
    <div className="dt-tool" data-tool="ids">
      <Choice label={t("devtools.ids.type")} value={kind} options={kinds} onChange={(idKind) => regenerate({ idKind })} />
      {kind === "inspect" ? (
        <>
          <input
            value={inputs.inspect}
            placeholder={t("devtools.ids.inspectPlaceholder")}
            aria-label={t("devtools.ids.inspect")}
            spellCheck={false}
            onChange={(event) => patch({ inspect: event.target.value })}
          />
          {info !== null &&
            (info.kind === "unknown" ? (
              <ErrorLine>{t("devtools.ids.unknown")}</ErrorLine>
            ) : (
              <dl className="dt-fields">
                <div>
                  <dt>{t("devtools.ids.type")}</dt>
                  <dd>
                    {info.kind === "ulid" ? "ULID" : info.special !== null ? t(`devtools.ids.${info.special}`) : `UUID v${info.version} · ${info.variant}`}
                  </dd>
                </div>
                {info.createdMs !== null ? (
                  <div>
                    <dt>{t("devtools.ids.created")}</dt>
                    <dd>{`${fullDateTime(info.createdMs, locale)} · ${new Date(info.createdMs).toISOString()}`}</dd>
                  </div>
                ) : (
                  <p className="dt-note">{t("devtools.ids.noTime")}</p>
                )}
                {info.kind === "ulid" && (
                  <div>
                    <dt>{t("devtools.ids.random")}</dt>
                    <dd>
                      <code>{info.randomHex}</code>
                    </dd>
                  </div>
                )}
              </dl>
            ))}
        </>
      ) : (
        <>
          <div className="dt-row">
            <label>
              {t("devtools.ids.count")}{" "}
              <input
                type="number"
                min={1}
                max={50}
                value={count}
                className="dt-count"
                onChange={(event) => regenerate({ idCount: clampCount(Number(event.target.value)) })}
              />
            </label>
            <button type="button" onClick={() => regenerate({})}>
              {t("devtools.ids.generate")}
            </button>
          </div>
          <Output value={ids.join("\n")} rows={ids.length > 1 ? Math.min(ids.length, 8) : 1} label={t(`devtools.ids.${kind}`)} />
          {(kind === "uuidv7" || kind === "ulid") && <p className="dt-note">{t("devtools.ids.v7Note")}</p>}
          {(kind === "uuidv7" || kind === "ulid") && ids.length > 1 && <p className="dt-note">{t("devtools.ids.batchNote")}</p>}
        </>
      )}
    </div>
  );
}
