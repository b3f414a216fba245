// The Base64 tab: encodes or decodes the text both ways.
import { useI18n } from "../../i18n";
import { base64Decode, base64Encode } from "./base64";
import type { DevtoolsInputs } from "./tools";
import { ErrorLine, errorOf, Output, type Patch } from "./tool-parts";

export function Base64Tab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t } = useI18n();
  const result = inputs.base64Mode === null ? null : inputs.base64Mode === "encode" ? base64Encode(inputs.base64) : base64Decode(inputs.base64);
  return (
    <div className="dt-tool" data-tool="base64">
      <textarea
        value={inputs.base64}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.base64.placeholder")}
        aria-label="Base64"
        onChange={(event) => patch({ base64: event.target.value })}
      />
      <div className="dt-row">
        <button type="button" aria-pressed={inputs.base64Mode === "encode"} onClick={() => patch({ base64Mode: "encode" })}>
          Encode
        </button>
        <button type="button" aria-pressed={inputs.base64Mode === "decode"} onClick={() => patch({ base64Mode: "decode" })}>
          Decode
        </button>
      </div>
      {result !== null && (result.ok ? <Output value={result.value} /> : <ErrorLine>{errorOf(t, result)}</ErrorLine>)}
    </div>
  );
}
