// The escaping tab: URL, HTML or JSON-string escaping in either direction.
import { useI18n } from "../../i18n";
import { decodeWith, ENCODE_MODES, encodeWith, type EncodeMode } from "./encode";
import type { DevtoolsInputs } from "./tools";
import { Choice, ErrorLine, errorOf, Output, type Patch } from "./tool-parts";

export function EncodeTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t } = useI18n();
  const mode = inputs.encodeMode;
  const result =
    inputs.encodeDirection === null ? null : inputs.encodeDirection === "encode" ? encodeWith(inputs.encode, mode) : decodeWith(inputs.encode, mode);
  return (
    <div className="dt-tool" data-tool="encode">
      <Choice
        label="Encode"
        value={mode}
        options={ENCODE_MODES.map((id) => ({ id, label: t(`devtools.encode.${id}`) }))}
        onChange={(encodeMode: EncodeMode) => patch({ encodeMode })}
      />
      <textarea
        value={inputs.encode}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.encode.placeholder")}
        aria-label="Encode"
        onChange={(event) => patch({ encode: event.target.value })}
      />
      <div className="dt-row">
        <button type="button" aria-pressed={inputs.encodeDirection === "encode"} onClick={() => patch({ encodeDirection: "encode" })}>
          {t("devtools.encode.encode")}
        </button>
        <button type="button" aria-pressed={inputs.encodeDirection === "decode"} onClick={() => patch({ encodeDirection: "decode" })}>
          {t("devtools.encode.decode")}
        </button>
      </div>
      {result !== null && (result.ok ? <Output value={result.value} /> : <ErrorLine>{errorOf(t, result)}</ErrorLine>)}
      {mode === "urlComponent" && <p className="dt-note">{t("devtools.encode.componentNote")}</p>}
      {mode === "url" && <p className="dt-note">{t("devtools.encode.wholeNote")}</p>}
    </div>
  );
}
