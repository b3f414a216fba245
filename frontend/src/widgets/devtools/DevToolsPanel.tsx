import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Check, Copy } from "../../ui/lucide";
import { writeText } from "../../host";
import { useI18n } from "../../i18n";
import { moduleLogger } from "../../log";
import { TabStrip } from "../../ui/tab-strip";
import { certFingerprint, certStatus, countPemBlocks, daysUntil, decodeCertificate } from "./cert";
import { CURL_TARGET_LABELS, CURL_TARGETS, emitCode, fetchDropsBody, parseCurl, type CurlTarget } from "./curl";
import { browserJsonOffload, type JsonAnswer } from "./json-worker";
import { base64Decode, base64Encode } from "./base64";
import { decodeWith, ENCODE_MODES, encodeWith, type EncodeMode } from "./encode";
import { HASH_ALGOS, hashText } from "./hash";
import { clampCount, generateIds, ID_KINDS, inspectId } from "./ids";
import { type JsonNotes } from "./json";
import { decodeJwt, verifyJwt, type JwtVerdict } from "./jwt";
import { type Result, type TextValues } from "./result";
import { fromDatetimeLocal, fullDateTime, parseEpoch, toDatetimeLocal } from "./time";
import { browserRegexRunner, type RegexOutcome } from "./regex-runner";
import { DEFAULT_INPUTS, TAB_IDS, TAB_LABELS, type DevtoolsInputs, type TabId } from "./tools";
import { SVG_ENCODINGS, SVG_OUTPUTS, convertSvg, svgDataUri } from "./svg";
import "./devtools.css";

type Patch = (patch: Partial<DevtoolsInputs>) => void;
type T = (key: string, values?: TextValues) => string;

const log = moduleLogger("devtools");

// The time the view opened; readings relative to "now" use it.
function useOpenedAt(): number {
  const [now] = useState(() => Date.now());
  return now;
}

function CopyButton({ text }: { text: string }) {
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

function ErrorLine({ children }: { children: ReactNode }) {
  return (
    <p className="dt-error" role="alert">
      {children}
    </p>
  );
}

function errorOf(t: T, result: { error: string; values?: TextValues }): string {
  return result.error.startsWith("devtools.") ? t(result.error, result.values) : result.error;
}

function Output({ value, rows = 4, label }: { value: string; rows?: number; label?: string }) {
  return (
    <div className="dt-output">
      <textarea readOnly value={value} rows={rows} aria-label={label} spellCheck={false} />
      <CopyButton text={value} />
    </div>
  );
}

function Choice<V extends string>({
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

// ---- JSON -------------------------------------------------------------------

function JsonTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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
        <textarea
          className="dt-code"
          value={text}
          rows={10}
          spellCheck={false}
          placeholder={t("devtools.json.placeholder")}
          aria-label="JSON"
          onChange={(event) => patch({ json: event.target.value })}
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

// ---- Base64 -------------------------------------------------------------------

function Base64Tab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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

// ---- hashes -------------------------------------------------------------------

const HASH_LABELS: Record<string, string> = { md5: "MD5", sha1: "SHA-1", sha256: "SHA-256", sha512: "SHA-512" };

function HashTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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

// ---- identifiers ------------------------------------------------------------------

function IdsTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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

// ---- escaping ----------------------------------------------------------------------

function EncodeTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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

// ---- regular expressions -------------------------------------------------------------

function RegexTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t, tn } = useI18n();
  const runner = useMemo(() => browserRegexRunner((message) => log.warn(message)), []);
  useEffect(() => () => runner.dispose(), [runner]);
  const [outcome, setOutcome] = useState<{ key: string; value: RegexOutcome } | null>(null);
  const { regexPattern: pattern, regexFlags: flags, regexText: text, regexReplace: replace, regexReplacement: replacement } = inputs;
  const key = JSON.stringify([pattern, flags, text, replace, replacement]);
  useEffect(() => {
    let live = true;
    void runner.run(replace ? { pattern, flags, text, replacement } : { pattern, flags, text }).then((value) => {
      if (live && value.kind !== "superseded") setOutcome({ key, value });
    });
    return () => {
      live = false;
    };
  }, [runner, key, pattern, flags, text, replace, replacement]);
  const current = outcome !== null && outcome.key === key ? outcome.value : null;
  let body: ReactNode;
  if (current === null) body = pattern !== "" && <p className="dt-note">…</p>;
  else if (current.kind === "timeout") body = <ErrorLine>{t("devtools.regex.timeout")}</ErrorLine>;
  else if (current.kind === "unavailable") body = <ErrorLine>{t("devtools.regex.noWorker")}</ErrorLine>;
  else if (current.kind === "superseded") body = null;
  else if (!current.result.ok) body = <ErrorLine>{current.result.error}</ErrorLine>;
  else if (current.kind === "replaced") {
    body = (
      <>
        <p className="dt-count-line">{tn("devtools.regex.replaced", current.result.value.count)}</p>
        <Output value={current.result.value.replaced} />
      </>
    );
  } else {
    const { matches, truncated } = current.result.value;
    body = pattern !== "" && (
      <>
        <p className="dt-count-line">
          {tn("devtools.regex.matches", matches.length + truncated)}
          {truncated > 0 && t("devtools.regex.more", { n: truncated })}
        </p>
        <ol className="dt-matches">
          {matches.map((match, index) => (
            <li key={index}>
              <code>{match.text === "" ? "∅" : match.text}</code> <span className="dt-index">@{match.index}</span>
              {match.groups.map((group, number) => (
                <span key={number} className="dt-group" title={t("devtools.regex.group")} data-missing={group === undefined}>
                  ${number + 1}: {group === undefined ? t("devtools.regex.noGroup") : group === "" ? "∅" : group}
                </span>
              ))}
              {match.named &&
                Object.entries(match.named).map(([name, group]) => (
                  <span key={name} className="dt-group">
                    {name}: {group === undefined ? t("devtools.regex.noGroup") : group === "" ? "∅" : group}
                  </span>
                ))}
            </li>
          ))}
        </ol>
      </>
    );
  }
  return (
    <div className="dt-tool" data-tool="regex">
      <div className="dt-regex">
        <span>/</span>
        <input
          value={pattern}
          placeholder={t("devtools.regex.patternPlaceholder")}
          aria-label="Regex"
          spellCheck={false}
          onChange={(event) => patch({ regexPattern: event.target.value })}
        />
        <span>/</span>
        <input
          className="dt-flags"
          value={flags}
          placeholder="gim"
          aria-label="flags"
          spellCheck={false}
          onChange={(event) => patch({ regexFlags: event.target.value })}
        />
      </div>
      <textarea
        value={text}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.regex.textPlaceholder")}
        aria-label={t("devtools.regex.textPlaceholder")}
        onChange={(event) => patch({ regexText: event.target.value })}
      />
      <div className="dt-row">
        <label>
          <input type="checkbox" checked={replace} onChange={(event) => patch({ regexReplace: event.target.checked })} /> {t("devtools.regex.replaceMode")}
        </label>
        {replace && (
          <input
            value={replacement}
            placeholder={t("devtools.regex.replacementPlaceholder")}
            aria-label={t("devtools.regex.replaceMode")}
            spellCheck={false}
            onChange={(event) => patch({ regexReplacement: event.target.value })}
          />
        )}
      </div>
      {pattern !== "" && !flags.includes("g") && <p className="dt-note">{t("devtools.regex.alwaysGlobal")}</p>}
      {body}
    </div>
  );
}

// ---- JWT -----------------------------------------------------------------------------

function JwtTab() {
  const { t, locale } = useI18n();
  // Tokens and keys are credentials: they live in this view only.
  const [token, setToken] = useState("");
  const [key, setKey] = useState("");
  const [verdict, setVerdict] = useState<{ input: string; value: JwtVerdict } | null>(null);
  const openedAt = useOpenedAt();
  const decoded = useMemo(() => decodeJwt(token, openedAt, locale), [token, openedAt, locale]);
  const input = JSON.stringify([token, key]);
  useEffect(() => {
    let live = true;
    void verifyJwt(token, key).then((value) => {
      if (live) setVerdict({ input, value });
    });
    return () => {
      live = false;
    };
  }, [token, key, input]);
  const current = verdict !== null && verdict.input === input ? verdict.value : null;
  const verdictText = (value: JwtVerdict): string | null => {
    switch (value.state) {
      case "idle":
        return null;
      case "valid":
        return t("devtools.jwt.sigValid", { alg: value.alg });
      case "invalid":
        return t("devtools.jwt.sigInvalid", { alg: value.alg });
      case "algNone":
        return t("devtools.jwt.sigAlgNone");
      case "unsupported":
        return t("devtools.jwt.sigUnsupported", { alg: value.alg });
      case "badKey":
        return t("devtools.jwt.sigBadKey", { detail: value.detail });
      case "malformed":
        return t("devtools.jwt.sigMalformed");
      case "encrypted":
        return t("devtools.jwt.sigEncrypted");
    }
  };
  const shownVerdict = current === null ? null : verdictText(current);
  return (
    <div className="dt-tool" data-tool="jwt">
      <textarea
        className="dt-code"
        value={token}
        rows={4}
        spellCheck={false}
        placeholder={t("devtools.jwt.placeholder")}
        aria-label="JWT"
        onChange={(event) => setToken(event.target.value)}
      />
      {decoded !== null &&
        (decoded.ok ? (
          <>
            {decoded.value.expired !== null && (
              <p className={decoded.value.expired ? "dt-warn" : "dt-ok"}>{t(decoded.value.expired ? "devtools.jwt.expired" : "devtools.jwt.valid")}</p>
            )}
            <dl className="dt-fields">
              {decoded.value.times.map((time) => (
                <div key={time.claim}>
                  <dt>{t(`devtools.jwt.claim.${time.claim}`)}</dt>
                  <dd>{time.outOfRange ? `${time.seconds} · ${t("devtools.jwt.outOfRange")}` : `${fullDateTime(time.ms, locale)} · ${time.relative}`}</dd>
                </div>
              ))}
            </dl>
            <h4>Header</h4>
            <Output value={decoded.value.headerText} rows={3} label="Header" />
            <h4>Payload</h4>
            <Output value={decoded.value.payloadText} rows={6} label="Payload" />
          </>
        ) : (
          <ErrorLine>{errorOf(t, decoded)}</ErrorLine>
        ))}
      <h4>{t("devtools.jwt.verifyTitle")}</h4>
      <textarea
        className="dt-code"
        value={key}
        rows={3}
        spellCheck={false}
        placeholder={t("devtools.jwt.keyPlaceholder")}
        aria-label={t("devtools.jwt.verifyTitle")}
        onChange={(event) => setKey(event.target.value)}
      />
      {shownVerdict !== null && current !== null && (
        <p className={current.state === "valid" ? "dt-ok" : "dt-warn"} data-verdict={current.state}>
          {shownVerdict}
        </p>
      )}
      <p className="dt-note">{t("devtools.jwt.note")}</p>
    </div>
  );
}

// ---- epoch time ------------------------------------------------------------------------

function TimeTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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

// ---- cURL -------------------------------------------------------------------------------

function CurlTab({ inputs, patch, command, setCommand }: { inputs: DevtoolsInputs; patch: Patch; command: string; setCommand: (command: string) => void }) {
  const { t } = useI18n();
  const parsed = command.trim() === "" ? null : parseCurl(command);
  const target = inputs.curlTarget;
  const code = parsed !== null && parsed.ok ? emitCode(parsed.request, target) : "";
  return (
    <div className="dt-tool" data-tool="curl">
      <textarea
        className="dt-code"
        value={command}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.curl.placeholder")}
        aria-label="cURL"
        onChange={(event) => setCommand(event.target.value)}
      />
      <div className="dt-row">
        <label>
          {t("devtools.curl.target")}{" "}
          <select value={target} onChange={(event) => patch({ curlTarget: event.target.value as CurlTarget })}>
            {CURL_TARGETS.map((id) => (
              <option key={id} value={id}>
                {CURL_TARGET_LABELS[id]}
              </option>
            ))}
          </select>
        </label>
      </div>
      {parsed !== null &&
        (parsed.ok ? (
          <>
            <Output value={code} rows={10} label={CURL_TARGET_LABELS[target]} />
            {parsed.request.body !== null && !/(^|\s)(-X|--request)(\s|$)/.test(command) && (
              <p className="dt-note">{t("devtools.curl.methodNote", { method: parsed.request.method })}</p>
            )}
            {parsed.request.insecure && <p className="dt-warn">{t("devtools.curl.insecure")}</p>}
            {target === "fetch" && fetchDropsBody(parsed.request) && <p className="dt-warn">{t("devtools.curl.warn.fetchGetBody")}</p>}
            {parsed.request.warnings.map((code) => (
              <p key={code} className="dt-warn">
                {t(`devtools.curl.warn.${code}`)}
              </p>
            ))}
            {parsed.request.ignored.length > 0 && <p className="dt-note">{t("devtools.curl.ignoredFlags", { flags: parsed.request.ignored.join(", ") })}</p>}
          </>
        ) : (
          <ErrorLine>{t(parsed.key)}</ErrorLine>
        ))}
    </div>
  );
}

// ---- SVG ----------------------------------------------------------------------------------

function SvgTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
  const { t } = useI18n();
  const result = inputs.svg.trim() === "" ? null : convertSvg(inputs.svg, inputs.svgOutput, inputs.svgEncoding);
  return (
    <div className="dt-tool" data-tool="svg">
      <textarea
        className="dt-code"
        value={inputs.svg}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.svg.placeholder")}
        aria-label="SVG"
        onChange={(event) => patch({ svg: event.target.value })}
      />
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

// ---- certificates -------------------------------------------------------------------------

function CertTab({ inputs, patch }: { inputs: DevtoolsInputs; patch: Patch }) {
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
      <textarea
        className="dt-code"
        value={inputs.cert}
        rows={5}
        spellCheck={false}
        placeholder={t("devtools.cert.placeholder")}
        aria-label="SSL"
        onChange={(event) => patch({ cert: event.target.value })}
      />
      {body}
      <p className="dt-note">{t("devtools.cert.noChainCheck")}</p>
    </div>
  );
}

// ---- the panel ------------------------------------------------------------------------------

// One tool and its inputs, which live while its tab is shown: nothing is
// stored, so a password typed into a tool never reaches the disk.
function Tool({ tab }: { tab: TabId }) {
  const [inputs, setInputs] = useState<DevtoolsInputs>(DEFAULT_INPUTS);
  const patch = useRef<Patch>((change) => setInputs((current) => ({ ...current, ...change }))).current;
  const [curlCommand, setCurlCommand] = useState("");
  const tools: Record<TabId, () => ReactNode> = {
    json: () => <JsonTab inputs={inputs} patch={patch} />,
    base64: () => <Base64Tab inputs={inputs} patch={patch} />,
    hash: () => <HashTab inputs={inputs} patch={patch} />,
    ids: () => <IdsTab inputs={inputs} patch={patch} />,
    encode: () => <EncodeTab inputs={inputs} patch={patch} />,
    regex: () => <RegexTab inputs={inputs} patch={patch} />,
    jwt: () => <JwtTab />,
    time: () => <TimeTab inputs={inputs} patch={patch} />,
    curl: () => <CurlTab inputs={inputs} patch={patch} command={curlCommand} setCommand={setCurlCommand} />,
    svg: () => <SvgTab inputs={inputs} patch={patch} />,
    cert: () => <CertTab inputs={inputs} patch={patch} />,
  };
  return tools[tab]();
}

export function DevToolsPanel() {
  const { t } = useI18n();
  const [tab, setTab] = useState<TabId>("json");
  return (
    <div className="devtools" data-tab={tab} aria-label={t("devtools.toolsAria")}>
      <TabStrip tabs={TAB_IDS.map((id) => ({ id, label: TAB_LABELS[id] }))} active={tab} onChange={(id) => setTab(id as TabId)} />
      <Tool key={tab} tab={tab} />
    </div>
  );
}

export default DevToolsPanel;
