// The JSON tab: checks as one types, off the page's thread for large texts, and formats.
import { useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { browserJsonOffload, type JsonAnswer } from "./json-worker";
import type { JsonNotes } from "./json";
import type { Result } from "./result";
import type { DevtoolsInputs } from "./tools";
import { Choice, CopyButton, ErrorLine, errorOf, type Patch, CodeInput } from "./tool-parts";

export function JsonTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t, tn } = useI18n();
  const offload = useMemo(() => browserJsonOffload(), []);
  useEffect(() => () => offload.dispose(), [offload]);
  const [check, setCheck] = useState<{ text: string; result: Result<JsonNotes> } | null>(null);
  const [formatting, setFormatting] = useState(false);
  const text = inputs.json;
  useEffect(() => {
    let live = true;
    void offload.run({ op: "check", text }).then((answer: JsonAnswer | null) => {
      if (live && answer?.op === "check") setCheck({ text, result: answer.result });
    });
    return () => {
      live = false;
    };
  }, [offload, text]);
  const current = check !== null && check.text === text ? check.result : null;
  const canFormat = current !== null && current.ok && text.trim() !== "" && !formatting;
  const format = (mode: "pretty" | "minify") => {
    if (!canFormat) return;
    setFormatting(true);
    const indent = inputs.indent === "tab" ? "tab" : inputs.indent === "4" ? 4 : 2;
    void offload.run({ op: "format", text, mode, indent }).then((answer) => {
      setFormatting(false);
      if (answer?.op === "format" && answer.result.ok) patch({ json: answer.result.value });
    });
  };
  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      format("pretty");
    }
  };
  return (
    <div className="dt-tool" data-tool="json">
      <div className="dt-output">
        <CodeInput
          value={text}
          rows={10}
          placeholder={t("devtools.json.placeholder")}
          label="JSON"
          onChange={(value) => patch({ json: value })}
          onKeyDown={onKey}
        />
        <CopyButton text={text} />
      </div>
      <div className="dt-row">
        <button type="button" disabled={!canFormat} onClick={() => format("pretty")}>
          Prettify
        </button>
        <button type="button" disabled={!canFormat} onClick={() => format("minify")}>
          Minify
        </button>
        <Choice
          label={t("devtools.json.indentAria")}
          value={inputs.indent}
          onChange={(indent) => patch({ indent })}
          options={[
            { id: "2", label: "2" },
            { id: "4", label: "4" },
            { id: "tab", label: t("devtools.json.tab") },
          ]}
        />
      </div>
      {current === null || formatting ? (
        text.trim() !== "" && <p className="dt-note">…</p>
      ) : current.ok ? (
        text.trim() !== "" && (
          <div className="dt-status" data-valid="true">
            <p className="dt-ok">{t("devtools.json.valid")}</p>
            {current.value.lossy.length > 0 && (
              <p className="dt-warn">{tn("devtools.json.lossy", current.value.lossy.length, { sample: current.value.lossy[0]! })}</p>
            )}
            {current.value.duplicateKeys.length > 0 && (
              <p className="dt-warn">{tn("devtools.json.dupKeys", current.value.duplicateKeys.length, { sample: current.value.duplicateKeys[0]! })}</p>
            )}
          </div>
        )
      ) : (
        <ErrorLine>
          {current.at ? `${t("devtools.json.at", { line: current.at.line, column: current.at.column })} — ${errorOf(t, current)}` : errorOf(t, current)}
        </ErrorLine>
      )}
      <p className="dt-note">{t("devtools.json.hint")}</p>
    </div>
  );
}
