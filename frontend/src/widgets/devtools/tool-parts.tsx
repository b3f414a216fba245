// The pieces every tool's tab shares: code input, copy button, error line,
// output box, choice buttons and the time the view opened.
import { useEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import { Check, Copy } from "../../ui/lucide";
import { writeText } from "../../host";
import { useI18n } from "../../i18n";
import { moduleLogger } from "../../log";
import type { TextValues } from "./result";
import type { DevtoolsInputs } from "./tools";

export type Patch = (patch: Partial<DevtoolsInputs>) => void;
export type T = (key: string, values?: TextValues) => string;

export const log = moduleLogger("devtools");

// The time the view opened; readings relative to "now" use it.
export function useOpenedAt(): number {
  const [now] = useState(() => Date.now());
  return now;
}

// The monospaced box a tool reads its input from.
export function CodeInput({
  value,
  rows,
  placeholder,
  label,
  onChange,
  onKeyDown,
}: {
  value: string;
  rows: number;
  placeholder: string;
  label: string;
  onChange: (value: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLTextAreaElement>) => void;
}) {
  return (
    <textarea
      className="dt-code"
      value={value}
      rows={rows}
      spellCheck={false}
      placeholder={placeholder}
      aria-label={label}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={onKeyDown}
    />
  );
}

export function CopyButton({ text }: { text: string }) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      className="dt-copy"
      title={t("devtools.copy")}
      aria-label={t("devtools.copy")}
      disabled={text === ""}
      onClick={() => {
        writeText(text).then(
          () => setCopied(true),
          () => setCopied(false),
        );
      }}
    >
      {copied ? <Check size={13} aria-hidden="true" /> : <Copy size={13} aria-hidden="true" />}
    </button>
  );
}

export function ErrorLine({ children }: { children: ReactNode }) {
  return (
    <p className="dt-error" role="alert">
      {children}
    </p>
  );
}

export function errorOf(t: T, result: { error: string; values?: TextValues }): string {
  return result.error.startsWith("devtools.") ? t(result.error, result.values) : result.error;
}

export function Output({ value, rows = 4, label }: { value: string; rows?: number; label?: string }) {
  return (
    <div className="dt-output">
      <textarea readOnly value={value} rows={rows} aria-label={label} spellCheck={false} />
      <CopyButton text={value} />
    </div>
  );
}

export function Choice<V extends string>({
  value,
  options,
  onChange,
  label,
}: {
  value: V;
  options: readonly { id: V; label: string }[];
  onChange: (v: V) => void;
  label: string;
}) {
  return (
    <div className="dt-choice" role="group" aria-label={label}>
      {options.map((option) => (
        <button key={option.id} type="button" aria-pressed={option.id === value} onClick={() => onChange(option.id)}>
          {option.label}
        </button>
      ))}
    </div>
  );
}
