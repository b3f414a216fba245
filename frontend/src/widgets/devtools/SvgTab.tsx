// The SVG tab: a drawing optimized, or as a data URI, a CSS background or an img tag, with its preview.
import { useI18n } from "../../i18n";
import type { DevtoolsInputs } from "./tools";
import { SVG_ENCODINGS, SVG_OUTPUTS, convertSvg, svgDataUri } from "./svg";
import { ErrorLine, Output, type Patch, CodeInput } from "./tool-parts";

export function SvgTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t } = useI18n();
  const result = inputs.svg.trim() === "" ? null : convertSvg(inputs.svg, inputs.svgOutput, inputs.svgEncoding);
  return (
    <div className="dt-tool" data-tool="svg">
      <CodeInput value={inputs.svg} rows={5} placeholder={t("devtools.svg.placeholder")} label="SVG" onChange={(value) => patch({ svg: value })} />
      <div className="dt-row">
        <label>
          {t("devtools.svg.output")}{" "}
          <select value={inputs.svgOutput} onChange={(event) => patch({ svgOutput: event.target.value as DevtoolsInputs["svgOutput"] })}>
            {SVG_OUTPUTS.map((id) => (
              <option key={id} value={id}>
                {t(`devtools.svg.outputs.${id}`)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t("devtools.svg.encoding")}{" "}
          <select value={inputs.svgEncoding} onChange={(event) => patch({ svgEncoding: event.target.value as DevtoolsInputs["svgEncoding"] })}>
            {SVG_ENCODINGS.map((id) => (
              <option key={id} value={id}>
                {t(`devtools.svg.encodings.${id}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      {result !== null &&
        (result.ok ? (
          <>
            <Output value={result.value.text} rows={5} label={t(`devtools.svg.outputs.${inputs.svgOutput}`)} />
            <div className="dt-preview" style={{ backgroundImage: `url("${svgDataUri(result.value.optimized, "base64")}")` }} />
            <p className="dt-note">
              {t("devtools.svg.sizes", { original: result.value.originalBytes, optimized: result.value.optimizedBytes, encoded: result.value.encodedBytes })}
            </p>
            {inputs.svgEncoding === "base64" && <p className="dt-note">{t("devtools.svg.urlSmaller")}</p>}
            {result.value.warnings.map((key) => (
              <p key={key} className="dt-warn">
                {t(key)}
              </p>
            ))}
          </>
        ) : (
          <ErrorLine>{t(result.error)}</ErrorLine>
        ))}
    </div>
  );
}
