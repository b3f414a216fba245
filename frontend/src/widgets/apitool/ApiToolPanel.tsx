import { ClipboardPaste, Copy, Pencil, Play, Plus, Star, Terminal, X } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { httpRequest, type HttpResponse } from "../../commands/web";
import { readText, writeText } from "../../host/clipboard";
import { useI18n } from "../../i18n";
import { clock, now } from "../../lib/clock";
import { EmptyState } from "../../ui";
import { useSuspendHold } from "../../lib/suspend-hold";
import {
  addRequest,
  countUse,
  deleteCategory,
  deleteRequest,
  displayTitle,
  hasUncategorized,
  isSecretVariable,
  newRequestCategory,
  normalizeData,
  shownBody,
  statusClass,
  toggleFavorite,
  updateRequest,
  visibleRequests,
  type ApiRequest,
  type CategoryFilter,
  type RequestInput,
} from "./model";
import { apiToolStore, mutateApiTool, sessionValuesOf, setSessionValues } from "./store";
import { buildSendArgs, convertSecrets, exportCurl, importCurl, METHODS, requestVariables, secretPlaces, type Replacement } from "./templates";
import "./apitool.css";

const COPY_FLASH_MS = 1_200;

type Run =
  | { kind: "idle" }
  | { kind: "prompt"; request: ApiRequest; names: string[] }
  | { kind: "loading"; request: ApiRequest }
  | { kind: "done"; request: ApiRequest; response: HttpResponse }
  | { kind: "error"; request: ApiRequest; message: string };

interface Draft {
  id: string | null;
  input: RequestInput;
  replacements: Replacement[];
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function useFlash(): [boolean, () => void] {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!on) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setOn(false), COPY_FLASH_MS);
    return () => timers.clearTimeout(timer);
  }, [on]);
  return [on, () => setOn(true)];
}

function sameInput(a: RequestInput, b: RequestInput): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function Editor({ draft, categories, onClose }: { draft: Draft; categories: string[]; onClose: () => void }) {
  const { t } = useI18n();
  const [input, setInput] = useState<RequestInput>(draft.input);
  const [saveAnyway, setSaveAnyway] = useState(false);
  const [copied, flashCopied] = useFlash();
  const secrets = useMemo(() => secretPlaces(input), [input]);
  const blank = input.url.trim() === "";
  useSuspendHold(!sameInput(input, draft.input));

  const edit = (change: Partial<RequestInput>, clearsChoice = true) => {
    setInput((current) => ({ ...current, ...change }));
    if (clearsChoice) setSaveAnyway(false);
  };
  const setHeader = (index: number, change: Partial<{ name: string; value: string }>) =>
    edit({ headers: input.headers.map((row, at) => (at === index ? { ...row, ...change } : row)) });
  const save = () => {
    if (blank || (secrets.length > 0 && !saveAnyway)) return;
    const stamp = now();
    if (draft.id === null) {
      const id = crypto.randomUUID();
      void mutateApiTool((data) => addRequest(data, input, id, stamp));
    } else {
      const id = draft.id;
      void mutateApiTool((data) => updateRequest(data, id, input, stamp));
    }
    onClose();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
    }
  };
  const list = secrets.join(", ");
  return (
    <div className="api-editor" onKeyDown={onKey}>
      <input
        aria-label={t("apitool.namePlaceholder")}
        placeholder={t("apitool.namePlaceholder")}
        value={input.title}
        onChange={(event) => edit({ title: event.target.value }, false)}
      />
      <div className="api-line">
        <select aria-label={t("apitool.method")} value={input.method} onChange={(event) => edit({ method: event.target.value }, false)}>
          {METHODS.map((method) => (
            <option key={method} value={method}>
              {method}
            </option>
          ))}
        </select>
        <input
          autoFocus
          aria-label="URL"
          spellCheck={false}
          placeholder={t("apitool.urlPlaceholder")}
          value={input.url}
          onChange={(event) => edit({ url: event.target.value })}
        />
      </div>
      {draft.replacements.length > 0 && (
        <div className="api-notice" role="note">
          <strong>{t("apitool.templatedTitle")}</strong>
          <span>{t("apitool.templatedBody", { list: draft.replacements.map((r) => `${r.header} → {{${r.varName}}}`).join(", ") })}</span>
        </div>
      )}
      <div className="api-headers-head">
        <span>{t("apitool.headers")}</span>
        <button
          type="button"
          className="icon-button"
          title={t("apitool.addHeaderTitle")}
          aria-label={t("apitool.addHeaderTitle")}
          onClick={() => edit({ headers: [...input.headers, { name: "", value: "" }] }, false)}
        >
          <Plus size={14} />
        </button>
      </div>
      {input.headers.map((row, index) => (
        <div className="api-line" key={index}>
          <input
            aria-label={t("apitool.headerNamePlaceholder")}
            placeholder={t("apitool.headerNamePlaceholder")}
            spellCheck={false}
            value={row.name}
            onChange={(event) => setHeader(index, { name: event.target.value })}
          />
          <input
            aria-label={t("apitool.headerValuePlaceholder")}
            placeholder={t("apitool.headerValuePlaceholder")}
            spellCheck={false}
            value={row.value}
            onChange={(event) => setHeader(index, { value: event.target.value })}
          />
          <button
            type="button"
            className="icon-button"
            aria-label={t("apitool.removeHeaderAria")}
            onClick={() => edit({ headers: input.headers.filter((_, at) => at !== index) }, false)}
          >
            <X size={14} />
          </button>
        </div>
      ))}
      <textarea
        aria-label={t("apitool.body")}
        placeholder={t("apitool.bodyPlaceholder")}
        spellCheck={false}
        rows={4}
        value={input.body}
        onChange={(event) => edit({ body: event.target.value })}
      />
      <input
        aria-label={t("apitool.categoryPlaceholder")}
        placeholder={t("apitool.categoryPlaceholder")}
        list="apitool-categories"
        value={input.category}
        onChange={(event) => edit({ category: event.target.value }, false)}
      />
      <datalist id="apitool-categories">
        {categories.map((name) => (
          <option key={name} value={name} />
        ))}
      </datalist>
      {secrets.length > 0 && (
        <div className="api-warning" role="alert">
          <strong>{t("apitool.secretWarnTitle")}</strong>
          <span>
            {t(secrets.length === 1 ? "apitool.secretWarnOne" : "apitool.secretWarnMany", { list })} <code>{"{{variable}}"}</code> {t("apitool.secretWarnTail")}
          </span>
          <div className="api-buttons">
            <button
              type="button"
              className="button"
              onClick={() => {
                setInput((current) => convertSecrets(current));
                setSaveAnyway(false);
              }}
            >
              {t("apitool.convertToVar")} {"{{variable}}"}
            </button>
            <button type="button" className="button" aria-pressed={saveAnyway} onClick={() => setSaveAnyway(true)}>
              {t("apitool.saveAnyway")}
            </button>
          </div>
        </div>
      )}
      <div className="api-buttons">
        <button
          type="button"
          className="button"
          disabled={blank}
          title={t("apitool.copyCurlTitle")}
          onClick={() => void writeText(exportCurl(input)).then(flashCopied, () => undefined)}
        >
          <Terminal size={14} aria-hidden="true" /> {copied ? t("apitool.copied") : t("apitool.copyCurl")}
        </button>
        <span className="api-spacer" />
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" disabled={blank} onClick={save}>
          {secrets.length > 0 && saveAnyway ? t("apitool.savePlaintext") : t("common.save")}
        </button>
      </div>
    </div>
  );
}

function ImportArea({ onImported, onClose }: { onImported: (result: Extract<ReturnType<typeof importCurl>, { ok: true }>) => void; onClose: () => void }) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [warned, setWarned] = useState<string[] | null>(null);
  const parse = (source: string, anyway: boolean) => {
    const result = importCurl(source);
    if (!result.ok) {
      const [key, method] = result.error.split(":");
      setError(t(`apitool.errors.${key}`, { method: method ?? "" }));
      setWarned(null);
      return;
    }
    if (result.warnings.length > 0 && !anyway) {
      setError(null);
      setWarned(result.warnings);
      return;
    }
    onImported(result);
  };
  return (
    <div className="api-import" onKeyDown={(event) => event.key === "Escape" && (event.stopPropagation(), onClose())}>
      <p className="api-hint">{t("apitool.importCurlHint")}</p>
      <textarea
        autoFocus
        aria-label={t("apitool.importCurl")}
        spellCheck={false}
        rows={5}
        placeholder={"curl 'https://api.example.com/v1/items' \\\n  -H 'accept: application/json'"}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setWarned(null);
          setError(null);
        }}
      />
      {error && (
        <p className="api-error" role="alert">
          {error}
        </p>
      )}
      {warned && (
        <p className="api-warning" role="alert">
          {t("apitool.importCurlWarn", { list: warned.join(", ") })}
        </p>
      )}
      <div className="api-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="button"
          onClick={() =>
            void readText().then(
              (pasted) => {
                setText(pasted);
                parse(pasted, false);
              },
              () => undefined,
            )
          }
        >
          <ClipboardPaste size={14} aria-hidden="true" /> {t("apitool.pasteClipboard")}
        </button>
        {warned ? (
          <button type="button" className="button-primary" onClick={() => parse(text, true)}>
            {t("apitool.importAnyway")}
          </button>
        ) : (
          <button type="button" className="button-primary" disabled={text.trim() === ""} onClick={() => parse(text, false)}>
            {t("apitool.import")}
          </button>
        )}
      </div>
    </div>
  );
}

function Prompt({ request, names, onSend, onClose }: { request: ApiRequest; names: string[]; onSend: () => void; onClose: () => void }) {
  const { t } = useI18n();
  const known = sessionValuesOf();
  const [values, setValues] = useState<Record<string, string>>(() => Object.fromEntries(names.map((name) => [name, known.get(name) ?? ""])));
  const send = () => {
    setSessionValues(values);
    onSend();
  };
  return (
    <div className="api-prompt" onKeyDown={(event) => event.key === "Escape" && (event.stopPropagation(), onClose())}>
      <h3>{t("apitool.variablesHead", { title: displayTitle(request) })}</h3>
      <p className="api-hint">{t("apitool.variablesNote")}</p>
      {names.map((name, index) => (
        <label key={name} className="api-variable">
          <span>{name}</span>
          <input
            autoFocus={index === 0}
            type={isSecretVariable(name) ? "password" : "text"}
            spellCheck={false}
            value={values[name] ?? ""}
            onChange={(event) => setValues((current) => ({ ...current, [name]: event.target.value }))}
            onKeyDown={(event) => event.key === "Enter" && send()}
          />
        </label>
      ))}
      <div className="api-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" onClick={send}>
          {t("apitool.execute")}
        </button>
      </div>
    </div>
  );
}

function Answer({ run, onClose }: { run: Extract<Run, { kind: "loading" | "done" | "error" }>; onClose: () => void }) {
  const { t } = useI18n();
  const [copied, flashCopied] = useFlash();
  const body = run.kind === "done" ? shownBody(run.response.body, run.response.contentType) : "";
  return (
    <div className="api-answer" role="region" aria-label={displayTitle(run.request)}>
      <div className="api-answer-head">
        {run.kind === "loading" && <span>{t("apitool.sending")}</span>}
        {run.kind === "error" && <strong className="api-status error">{t("apitool.error")}</strong>}
        {run.kind === "done" && (
          <>
            <strong className={`api-status ${statusClass(run.response.status)}`}>
              {run.response.status} {run.response.statusText}
            </strong>
            <span className="api-elapsed">{run.response.elapsedMs} ms</span>
            <button type="button" className="button" onClick={() => void writeText(body).then(flashCopied, () => undefined)}>
              <Copy size={14} aria-hidden="true" /> {copied ? t("apitool.copied") : t("apitool.copyResponse")}
            </button>
          </>
        )}
        <span className="api-spacer" />
        <button type="button" className="icon-button" aria-label={t("common.close")} onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      {run.kind === "error" && <p className="api-error">{run.message}</p>}
      {run.kind === "done" && <textarea readOnly aria-label={t("apitool.body")} className="api-answer-body" value={body} rows={10} />}
    </div>
  );
}

export default function ApiToolPanel() {
  const { t } = useI18n();
  const stored = apiToolStore().use();
  const data = useMemo(() => normalizeData(stored), [stored]);
  const [filter, setFilter] = useState<CategoryFilter>({ kind: "all" });
  const [query, setQuery] = useState("");
  // The highlighted row starts at the first one again when the search or the chip changes.
  const [highlighted, setHighlighted] = useState({ key: "", index: 0 });
  const [draft, setDraft] = useState<Draft | null>(null);
  const [importing, setImporting] = useState(false);
  const [run, setRun] = useState<Run>({ kind: "idle" });
  const runToken = useRef(0);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const shown = useMemo(() => visibleRequests(data.requests, filter, query), [data.requests, filter, query]);
  const searchKey = JSON.stringify([query, filter]);
  const highlight = highlighted.key === searchKey ? highlighted.index : 0;
  const setHighlight = (index: number) => setHighlighted({ key: searchKey, index });
  const active = Math.min(highlight, Math.max(0, shown.length - 1));

  useEffect(() => {
    if (draft === null && run.kind !== "prompt") search.current?.focus();
  }, [draft, run.kind]);
  useEffect(() => {
    list.current?.querySelector(".api-row.highlighted")?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const send = (request: ApiRequest) => {
    const token = ++runToken.current;
    setRun({ kind: "loading", request });
    const known = sessionValuesOf();
    const values = Object.fromEntries(requestVariables(request).map((name) => [name, known.get(name) ?? ""]));
    const args = buildSendArgs(request, values);
    httpRequest(args.method, args.url, args.headers, args.body).then(
      (response) => {
        void mutateApiTool((current) => countUse(current, request.id));
        if (token === runToken.current) setRun({ kind: "done", request, response });
      },
      (error: unknown) => {
        if (token === runToken.current) setRun({ kind: "error", request, message: messageOf(error) });
      },
    );
  };
  const start = (request: ApiRequest) => {
    const names = requestVariables(request);
    const known = sessionValuesOf();
    if (names.some((name) => !known.has(name))) {
      runToken.current++;
      setRun({ kind: "prompt", request, names });
      return;
    }
    send(request);
  };
  const cancelRun = () => {
    runToken.current++;
    setRun({ kind: "idle" });
  };
  const openNew = () =>
    setDraft({
      id: null,
      input: { title: "", method: "GET", url: "", headers: [], body: "", category: newRequestCategory(filter, data.categories) },
      replacements: [],
    });
  const onSearchKey = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlight(Math.min(active + 1, shown.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight(Math.max(active - 1, 0));
    } else if (event.key === "Enter" && shown[active]) {
      start(shown[active]);
    }
  };

  if (draft) return <Editor draft={draft} categories={data.categories} onClose={() => setDraft(null)} />;
  if (run.kind === "prompt")
    return <Prompt request={run.request} names={run.names} onSend={() => send(run.request)} onClose={() => setRun({ kind: "idle" })} />;

  const chips: { key: string; label: string; filter: CategoryFilter }[] = [
    { key: "*all", label: t("apitool.all"), filter: { kind: "all" } },
    ...data.categories.map((name) => ({ key: `=${name}`, label: name, filter: { kind: "named", name } as CategoryFilter })),
    ...(hasUncategorized(data) ? [{ key: "*none", label: t("apitool.uncategorized"), filter: { kind: "none" } as CategoryFilter }] : []),
  ];
  const isActive = (chip: CategoryFilter) => JSON.stringify(chip) === JSON.stringify(filter);

  return (
    <div className="apitool">
      <div className="api-bar">
        <input
          ref={search}
          type="search"
          aria-label={t("apitool.searchPlaceholder")}
          placeholder={t("apitool.searchPlaceholder")}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onSearchKey}
        />
        <button type="button" className="icon-button" title={t("apitool.importCurl")} aria-label={t("apitool.importCurl")} onClick={() => setImporting(true)}>
          <Terminal size={16} />
        </button>
        <button type="button" className="icon-button" title={t("apitool.newRequest")} aria-label={t("apitool.newRequest")} onClick={openNew}>
          <Plus size={16} />
        </button>
      </div>
      <div className="api-chips" role="group">
        {chips.map((chip) => (
          <span key={chip.key} className={`api-chip${isActive(chip.filter) ? " active" : ""}`}>
            <button type="button" aria-pressed={isActive(chip.filter)} onClick={() => setFilter(chip.filter)}>
              {chip.label}
            </button>
            {chip.filter.kind === "named" && isActive(chip.filter) && (
              <button
                type="button"
                title={t("apitool.deleteCategoryTitle")}
                aria-label={t("apitool.deleteCategoryAria")}
                onClick={() => {
                  const name = chip.label;
                  void mutateApiTool((current) => deleteCategory(current, name));
                  setFilter({ kind: "all" });
                }}
              >
                ×
              </button>
            )}
          </span>
        ))}
      </div>
      {importing && (
        <ImportArea
          onClose={() => setImporting(false)}
          onImported={(result) => {
            setImporting(false);
            setDraft({
              id: null,
              input: { ...result.fields, title: result.title, category: newRequestCategory(filter, data.categories) },
              replacements: result.replacements,
            });
          }}
        />
      )}
      {run.kind !== "idle" && <Answer run={run} onClose={cancelRun} />}
      {data.requests.length === 0 ? (
        <EmptyState
          module="apitool"
          title={t("apitool.empty.title")}
          hint={t("apitool.empty.hint")}
          cta={{ label: t("apitool.empty.cta"), onClick: openNew }}
        />
      ) : shown.length === 0 ? (
        <p className="api-hint">{t("apitool.noResults")}</p>
      ) : (
        <ul className="api-list" ref={list}>
          {shown.map((request, index) => (
            <li key={request.id} className={`api-row${index === active ? " highlighted" : ""}`}>
              <button
                type="button"
                className={`icon-button${request.favorite ? " active" : ""}`}
                aria-pressed={request.favorite}
                title={request.favorite ? t("apitool.removeFavorite") : t("apitool.favorite")}
                aria-label={request.favorite ? t("apitool.removeFavorite") : t("apitool.favorite")}
                onClick={() => void mutateApiTool((current) => toggleFavorite(current, request.id))}
              >
                <Star size={14} fill={request.favorite ? "currentColor" : "none"} />
              </button>
              <span className={`api-method method-${request.method.toLowerCase()}`}>{request.method}</span>
              <button type="button" className="api-open" onClick={() => start(request)}>
                <span className="api-title">{displayTitle(request)}</span>
                <span className="api-url">{request.url}</span>
              </button>
              <button
                type="button"
                className="icon-button"
                title={t("apitool.edit")}
                aria-label={t("apitool.edit")}
                onClick={() => setDraft({ id: request.id, input: { ...request, headers: request.headers.map((row) => ({ ...row })) }, replacements: [] })}
              >
                <Pencil size={14} />
              </button>
              <button
                type="button"
                className="icon-button"
                title={t("apitool.delete")}
                aria-label={t("apitool.delete")}
                onClick={() => void mutateApiTool((current) => deleteRequest(current, request.id))}
              >
                <X size={14} />
              </button>
              <button type="button" className="icon-button" title={t("apitool.execute")} aria-label={t("apitool.execute")} onClick={() => start(request)}>
                <Play size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
