import { useEffect, useRef, useState } from "react";
import { ArrowLeftRight, Check, Copy } from "../../ui/lucide";
import { writeText } from "../../host";
import { useI18n } from "../../i18n";
import { moduleLogger } from "../../log";
import { CATEGORIES, categoryById, convert, formatNumber, parseNumber, unitsOf } from "./model";
import { converterStore } from "./store";
import "./converter.css";

const log = moduleLogger("converter");
const COPIED_MS = 1200;

function UnitSelect(props: { label: string; units: readonly string[]; value: string; onChange: (unit: string) => void }) {
  return (
    <select aria-label={props.label} value={props.value} onChange={(event) => props.onChange(event.target.value)}>
      {props.units.map((unit) => (
        <option key={unit}>{unit}</option>
      ))}
    </select>
  );
}

export default function ConverterView() {
  const { t, locale } = useI18n();
  const data = converterStore.use();
  const [value, setValue] = useState("1");
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);

  const category = categoryById(data.category);
  const unitIds = unitsOf(category.id);
  const from = unitIds.includes(data.from) ? data.from : unitIds[0]!;
  const to = unitIds.includes(data.to) ? data.to : (unitIds[1] ?? unitIds[0]!);
  const read = parseNumber(value, { locale });
  const result = "value" in read ? convert(category.id, read.value, from, to) : NaN;
  const formatted = formatNumber(result);
  const hasResult = Number.isFinite(result);
  const problem = "error" in read && read.error !== "empty" ? t(read.error === "ambiguous" ? "converter.ambiguous" : "converter.invalid") : null;

  const choose = (id: string) => {
    const units = unitsOf(id);
    void converterStore.set({ category: id, from: units[0]!, to: units[1] ?? units[0]! });
  };

  const copy = async () => {
    if (!hasResult) return;
    try {
      await writeText(formatted);
      setCopied(true);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      log.warn(`copiar resultado: ${String(error)}`);
    }
  };

  return (
    <div className="converter">
      <div className="converter-cats" role="group">
        {CATEGORIES.map((entry) => (
          <button key={entry.id} type="button" className="converter-cat" aria-pressed={entry.id === category.id} onClick={() => choose(entry.id)}>
            {t(`converter.cat.${entry.id}`)}
          </button>
        ))}
      </div>
      <div className="converter-row">
        <input
          className="converter-value"
          aria-label={t("converter.value")}
          aria-invalid={problem !== null}
          aria-describedby={problem !== null ? "converter-problem" : undefined}
          inputMode="decimal"
          value={value}
          onChange={(event) => setValue(event.target.value)}
        />
        <UnitSelect label={t("converter.from")} units={unitIds} value={from} onChange={(unit) => void converterStore.set({ from: unit })} />
        <button
          type="button"
          className="converter-icon"
          aria-label={t("converter.swap")}
          title={t("converter.swap")}
          onClick={() => void converterStore.set({ from: to, to: from })}
        >
          <ArrowLeftRight size={14} />
        </button>
      </div>
      {problem !== null && (
        <div id="converter-problem" className="converter-problem" role="alert">
          {problem}
        </div>
      )}
      <div className="converter-row">
        <output className="converter-result" aria-live="polite">
          {formatted}
        </output>
        <UnitSelect label={t("converter.to")} units={unitIds} value={to} onChange={(unit) => void converterStore.set({ to: unit })} />
        <button
          type="button"
          className="converter-icon"
          aria-label={t("converter.copy")}
          aria-disabled={!hasResult}
          title={hasResult ? (copied ? t("converter.copied") : t("converter.copy")) : t("converter.nothingToCopy")}
          onClick={() => void copy()}
        >
          {copied ? <Check size={14} /> : <Copy size={14} />}
        </button>
      </div>
    </div>
  );
}
