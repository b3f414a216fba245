// The hash tab: every digest of the text at once.
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { HASH_ALGOS, hashText } from "./hash";
import type { DevtoolsInputs } from "./tools";
import { CopyButton, errorOf, type Patch } from "./tool-parts";

const HASH_LABELS: Record<string, string> = { md5: "MD5", sha1: "SHA-1", sha256: "SHA-256", sha512: "SHA-512" };

export function HashTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t } = useI18n();
  const [digests, setDigests] = useState<{ text: string; values: Record<string, string> } | null>(null);
  const text = inputs.hash;
  useEffect(() => {
    let live = true;
    void Promise.all(HASH_ALGOS.map((algo) => hashText(text, algo))).then((results) => {
      if (!live) return;
      const values: Record<string, string> = {};
      HASH_ALGOS.forEach((algo, index) => {
        const result = results[index]!;
        values[algo] = result.ok ? result.value : errorOf(t, result);
      });
      setDigests({ text, values });
    });
    return () => {
      live = false;
    };
  }, [text, t]);
  const shown = digests !== null && digests.text === text ? digests.values : null;
  return (
    <div className="dt-tool" data-tool="hash">
      <textarea
        value={text}
        rows={4}
        spellCheck={false}
        placeholder={t("devtools.hash.placeholder")}
        aria-label="Hash"
        onChange={(event) => patch({ hash: event.target.value })}
      />
      <dl className="dt-fields">
        {HASH_ALGOS.map((algo) => (
          <div key={algo} data-algo={algo}>
            <dt>{HASH_LABELS[algo]}</dt>
            <dd>
              <code>{shown?.[algo] ?? "…"}</code>
              <CopyButton text={shown?.[algo] ?? ""} />
            </dd>
          </div>
        ))}
      </dl>
      <p className="dt-note">{t("devtools.hash.fileHint")}</p>
    </div>
  );
}
