import { Check, ChevronDown, ChevronRight, ClipboardPaste, Copy, Folder, FolderOpen, Hash, MoreHorizontal, Pencil, Star, Trash2, X } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { moduleLogger } from "../../log";
import { isPrivateSession } from "../../store";
import { holdSuspend } from "../../lib/suspend-hold";
import { Modal } from "../../ui/modal";
import { captureClipboardToLibrary, captureMessageKey, captureMessageValues, isCaptureFailure, type CaptureContext, type CaptureOutcome } from "./capture";
import { copySnippet } from "./copy";
import {
  addSnippet,
  categoryChips,
  depthOf,
  expandTemplate,
  filterSnippets,
  folderTree,
  leafLabel,
  parseTags,
  tagChips,
  tagCounts,
  templateVariables,
  updateSnippet,
  utf8Bytes,
  validateBody,
  type FolderNode,
  type LibraryData,
  type LibrarySort,
  type Snippet,
  type SnippetQuery,
  SORTS,
} from "./model";
import { libraryViewStore, mutateLibrary } from "./store";

// The elements the panel, the palette and the window share.

const log = moduleLogger("library");
const MESSAGE_MS = 4_000;
const FILL_CLOSE_MS = 900;

export function useTimedFlag<T>(ms: number): [T | null, (value: T | null) => void] {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    if (value === null) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setValue(null), ms);
    return () => timers.clearTimeout(timer);
  }, [value, ms]);
  return [value, setValue];
}

export function SearchField(props: {
  value: string;
  onChange: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  placeholder?: string;
  onAdd?: () => void;
  trailing?: ReactNode;
}) {
  const { t } = useI18n();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const placeholder = props.placeholder ?? t("library.searchPlaceholder");
  return (
    <div className="lib-search">
      <input
        ref={input}
        type="search"
        spellCheck={false}
        aria-label={placeholder}
        placeholder={placeholder}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={props.onKeyDown}
      />
      {props.onAdd && (
        <button type="button" className="icon-button round" title={t("library.add")} aria-label={t("library.add")} onClick={props.onAdd}>
          +
        </button>
      )}
      {props.trailing}
    </div>
  );
}

export function CategoryStrip(props: { data: LibraryData; active: string | null; onPick: (path: string | null) => void; onMore?: () => void }) {
  const { t } = useI18n();
  const chips = categoryChips(props.data.categories, props.active);
  const loose = props.data.snippets.some((snippet) => snippet.category === "");
  const chip = (key: string, label: string, filter: string | null, title?: string) => {
    const on = props.active === filter;
    return (
      <button
        key={key}
        type="button"
        className={`lib-chip${on ? " active" : ""}`}
        aria-pressed={on}
        title={on && filter !== null ? t("library.clearFilter") : title}
        onClick={() => props.onPick(on ? null : filter)}
      >
        {label}
      </button>
    );
  };
  return (
    <div className="lib-strip" onWheel={(event) => (event.currentTarget.scrollLeft += event.deltaY)}>
      {chip("all", t("library.all"), null)}
      {chips.map((path) => chip(path, `${depthOf(path) > 0 ? "› " : ""}${leafLabel(path)}`, path, path))}
      {loose && chip("", t("library.uncategorized"), "", t("library.uncategorizedTitle"))}
      {props.onMore && (
        <button type="button" className="icon-button round" title={t("library.tree.open")} aria-label={t("library.tree.open")} onClick={props.onMore}>
          <MoreHorizontal size={14} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export function TagStrip(props: { snippets: Snippet[]; active: string[]; onToggle: (tag: string) => void; onMore?: () => void }) {
  const { t, locale } = useI18n();
  const chips = tagChips(props.snippets, props.active, locale);
  if (tagCounts(props.snippets).length === 0) return null;
  return (
    <div className="lib-strip lib-tags" onWheel={(event) => (event.currentTarget.scrollLeft += event.deltaY)}>
      {chips.map((chip) => (
        <button
          key={chip.tag}
          type="button"
          className={`lib-chip${chip.active ? " active" : ""}`}
          aria-pressed={chip.active}
          title={`#${chip.tag}`}
          onClick={() => props.onToggle(chip.tag)}
        >
          <Hash size={11} aria-hidden="true" />
          {chip.tag}
          {chip.count > 1 && <span className="lib-count">{chip.count}</span>}
        </button>
      ))}
      {props.onMore && (
        <button type="button" className="icon-button round" title={t("library.tags.pick")} aria-label={t("library.tags.pick")} onClick={props.onMore}>
          <MoreHorizontal size={14} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export function SortSelect({ sort }: { sort: LibrarySort }) {
  const { t } = useI18n();
  return (
    <select
      className="lib-sort"
      title={t("library.sort.label")}
      aria-label={t("library.sort.label")}
      value={sort}
      onChange={(event) => void libraryViewStore().set({ sort: event.target.value as LibrarySort })}
    >
      {SORTS.map((option) => (
        <option key={option} value={option}>
          {t(`library.sort.${option}`)}
        </option>
      ))}
    </select>
  );
}

export interface RowHandlers {
  onMain: (snippet: Snippet) => void;
  onFill?: (snippet: Snippet) => void;
  onFavorite?: (snippet: Snippet) => void;
  onEdit?: (snippet: Snippet) => void;
  onDelete?: (snippet: Snippet) => void;
  copiedId?: string | null;
  copySign?: boolean;
}

export function SnippetRow(props: { snippet: Snippet; handlers: RowHandlers; highlighted?: boolean; flashed?: boolean; depth?: number }) {
  const { t } = useI18n();
  const { snippet, handlers } = props;
  const variables = templateVariables(snippet.body).length > 0;
  const stop = (run: () => void) => (event: React.MouseEvent) => {
    event.stopPropagation();
    run();
  };
  const preview = [...snippet.tags.map((tag) => `#${tag}`), snippet.body.replace(/\s+/g, " ")].join(" ");
  return (
    <li
      className={`lib-row${props.highlighted ? " highlighted" : ""}${props.flashed ? " flashed" : ""}`}
      data-snippet-id={snippet.id}
      style={props.depth === undefined ? undefined : { paddingLeft: 6 + 14 * props.depth }}
      onClick={() => handlers.onMain(snippet)}
    >
      {handlers.onFavorite && (
        <button
          type="button"
          className={`icon-button${snippet.favorite ? " active" : ""}`}
          title={t(snippet.favorite ? "library.removeFavorite" : "library.favorite")}
          aria-label={t(snippet.favorite ? "library.removeFavorite" : "library.favorite")}
          aria-pressed={snippet.favorite}
          onClick={stop(() => handlers.onFavorite?.(snippet))}
        >
          <Star size={13} aria-hidden="true" />
        </button>
      )}
      <span className="lib-row-text">
        <span className="lib-title">
          {snippet.title}
          {variables &&
            (handlers.onFill ? (
              <button
                type="button"
                className="lib-vars"
                title={t("library.vars.fill")}
                aria-label={t("library.vars.fill")}
                onClick={stop(() => handlers.onFill?.(snippet))}
              >
                {"{}"}
              </button>
            ) : (
              <span className="lib-vars" title={t("library.vars.badge")}>
                {"{}"}
              </span>
            ))}
        </span>
        <span className="lib-preview">{preview}</span>
      </span>
      <span className="lib-actions">
        {handlers.onEdit && (
          <button
            type="button"
            className="icon-button"
            title={t("library.edit")}
            aria-label={t("library.edit")}
            onClick={stop(() => handlers.onEdit?.(snippet))}
          >
            <Pencil size={13} aria-hidden="true" />
          </button>
        )}
        {handlers.onDelete && (
          <button
            type="button"
            className="icon-button danger"
            title={t("library.delete")}
            aria-label={t("library.delete")}
            onClick={stop(() => handlers.onDelete?.(snippet))}
          >
            ×
          </button>
        )}
        {handlers.copiedId === snippet.id ? (
          <Check size={13} aria-label={t("library.vars.copied")} />
        ) : (
          handlers.copySign !== false && <Copy size={13} aria-hidden="true" />
        )}
      </span>
    </li>
  );
}

export interface EditorContent {
  id: string | null;
  title: string;
  body: string;
  category: string;
  tags: string;
  stored?: string;
}

export function newContent(data: LibraryData, filter: string | null, tags: string[]): EditorContent {
  const category = filter !== null ? filter : (data.categories[0] ?? "");
  return { id: null, title: "", body: "", category, tags: tags.join(", ") };
}

export function contentOf(snippet: Snippet): EditorContent {
  return { id: snippet.id, title: snippet.title, body: snippet.body, category: snippet.category, tags: snippet.tags.join(", "), stored: snippet.body };
}

export function Editor({ content, data, onClose }: { content: EditorContent; data: LibraryData; onClose: () => void }) {
  const { t, locale } = useI18n();
  const [title, setTitle] = useState(content.title);
  const [body, setBody] = useState(content.body);
  const [category, setCategory] = useState(content.category);
  const [tags, setTags] = useState(content.tags);
  const changed = title !== content.title || body !== content.body || category !== content.category || tags !== content.tags;
  useEffect(() => (changed ? holdSuspend() : undefined), [changed]);
  const check = validateBody(body, content.stored);
  const variables = templateVariables(body);
  const save = () => {
    if (check !== "valid") return;
    const input = { title, body, category, tags: parseTags(tags) };
    const bytes = utf8Bytes(body.trim());
    if (content.id !== null) {
      const id = content.id;
      log.info(`editor update bytes=${bytes} id=${id}`);
      void mutateLibrary((current) => updateSnippet(current, id, input, Date.now()));
    } else {
      const id = crypto.randomUUID();
      log.info(`editor add bytes=${bytes} id=${id} cat=${category.trim() !== "" ? "yes" : "no"}`);
      void mutateLibrary((current) => addSnippet(current, input, id, Date.now()));
    }
    onClose();
  };
  const blocked = check === "tooLarge" ? t("library.saveTooLarge", { max: "1 MB" }) : check === "empty" ? t("library.saveEmpty") : undefined;
  return (
    <div
      className="lib-editor"
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.stopPropagation();
          onClose();
        }
      }}
    >
      <input
        aria-label={t("library.titlePlaceholder")}
        placeholder={t("library.titlePlaceholder")}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
      />
      <textarea
        autoFocus
        aria-label={t("library.bodyPlaceholder")}
        placeholder={t("library.bodyPlaceholder")}
        value={body}
        onChange={(event) => setBody(event.target.value)}
        rows={7}
      />
      {variables.length > 0 && <p className="lib-hint">{t("library.vars.detected", { list: variables.join(", ") })}</p>}
      <div className="lib-editor-row">
        <input
          list="lib-categories"
          aria-label={t("library.categoryPlaceholder")}
          placeholder={t("library.categoryPlaceholder")}
          value={category}
          onChange={(event) => setCategory(event.target.value)}
        />
        <datalist id="lib-categories">
          {data.categories.map((path) => (
            <option key={path} value={path} />
          ))}
        </datalist>
        <input
          list="lib-tags"
          aria-label={t("library.tagsPlaceholder")}
          placeholder={t("library.tagsPlaceholder")}
          value={tags}
          onChange={(event) => setTags(event.target.value)}
        />
        <datalist id="lib-tags">
          {tagCounts(data.snippets, locale).map((entry) => (
            <option key={entry.tag} value={entry.tag} />
          ))}
        </datalist>
      </div>
      <p className="lib-hint">{t("library.categoryHint")}</p>
      {check === "tooLarge" && <p className="lib-error">{t("library.saveTooLarge", { max: "1 MB" })}</p>}
      <div className="lib-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" aria-disabled={check !== "valid"} title={blocked} onClick={save}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}

type FillState = "idle" | "busy" | "done" | "failed";

export function FillForm({ snippet, onClose, onCopied }: { snippet: Snippet; onClose: (copied: boolean) => void; onCopied?: () => void }) {
  const { t, locale } = useI18n();
  const variables = templateVariables(snippet.body);
  const [values, setValues] = useState<Record<string, string>>({});
  const [state, setState] = useState<FillState>("idle");
  const copiedRef = useRef(false);
  useEffect(() => {
    if (state !== "done") return;
    const timers = clock();
    const timer = timers.setTimeout(() => onClose(true), FILL_CLOSE_MS);
    return () => timers.clearTimeout(timer);
  }, [state, onClose]);
  const copy = async (withValues: boolean) => {
    if (state === "busy" || state === "done") return;
    setState("busy");
    const ok = await copySnippet(snippet, withValues ? values : {}, locale);
    if (ok) {
      copiedRef.current = true;
      onCopied?.();
    }
    setState(ok ? "done" : "failed");
  };
  const [now] = useState(() => Date.now());
  const preview = expandTemplate(snippet.body, values, { now, clipboard: "", locale });
  return (
    <div
      className="lib-fill"
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.stopPropagation();
          onClose(copiedRef.current);
        } else if (event.key === "Enter" && (!event.shiftKey || event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          void copy(true);
        }
      }}
    >
      <strong>{snippet.title}</strong>
      {variables.map((name, index) => (
        <label key={name} className="lib-fill-field">
          <span>{name}</span>
          <input
            autoFocus={index === 0}
            placeholder={t("library.vars.valuePlaceholder")}
            value={values[name] ?? ""}
            onChange={(event) => setValues((current) => ({ ...current, [name]: event.target.value }))}
          />
        </label>
      ))}
      <pre className="lib-fill-preview" data-testid="fill-preview">
        {preview}
      </pre>
      <p className="lib-hint">{t("library.vars.emptyHint")}</p>
      {state === "failed" && <p className="lib-error">{t("library.vars.failed")}</p>}
      <div className="lib-buttons">
        <button type="button" className="button" onClick={() => onClose(copiedRef.current)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button" onClick={() => void copy(false)}>
          {t("library.vars.copyRaw")}
        </button>
        <button type="button" className="button-primary" disabled={state === "busy"} onClick={() => void copy(true)}>
          {state === "done" ? `✓ ${t("library.vars.copied")}` : t("library.vars.copy")}
        </button>
      </div>
    </div>
  );
}

export function CaptureButton(props: { context?: () => CaptureContext; onCaptured?: (outcome: CaptureOutcome) => void; variant?: "icon" | "wide" }) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useTimedFlag<{ outcome: CaptureOutcome; serial: number }>(MESSAGE_MS);
  const running = useRef(false);
  if (isPrivateSession()) return null;
  const label = busy ? t("library.capture.reading") : t("library.capture.action");
  const run = async () => {
    if (running.current) return;
    running.current = true;
    setShown(null);
    setBusy(true);
    try {
      const outcome = await captureClipboardToLibrary(props.context?.());
      setShown({ outcome, serial: Date.now() });
      props.onCaptured?.(outcome);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  const failure = shown !== null && isCaptureFailure(shown.outcome);
  return (
    <span className={`lib-capture ${props.variant ?? "icon"}`}>
      <button
        type="button"
        className={props.variant === "wide" ? "button" : "icon-button round"}
        title={label}
        aria-label={label}
        aria-disabled={busy}
        onClick={() => void run()}
      >
        <ClipboardPaste size={14} aria-hidden="true" />
        {props.variant === "wide" && <span>{label}</span>}
      </button>
      {shown !== null && (
        <span className={`lib-message${failure ? " lib-error" : ""}`} role={failure ? "alert" : "status"} aria-live={failure ? "assertive" : "polite"}>
          {t(captureMessageKey(shown.outcome), captureMessageValues(shown.outcome))}
        </span>
      )}
    </span>
  );
}

export interface TreeProps {
  data: LibraryData;
  query: SnippetQuery;
  collapsed: string[];
  activePath: string | null;
  handlers: RowHandlers;
  highlightedId?: string | null;
  onPick?: (path: string) => void;
  onRename?: (path: string, name: string) => void;
  onDelete?: (path: string) => void;
}

export function FolderTree(props: TreeProps) {
  const { t, locale } = useI18n();
  const searching = (props.query.text ?? "").trim() !== "" || (props.query.tags ?? []).length > 0;
  const matching = useMemo(() => filterSnippets(props.data.snippets, props.query, locale), [props.data.snippets, props.query, locale]);
  const roots = useMemo(
    () => folderTree(searching ? { ...props.data, categories: [] } : props.data, matching, locale),
    [props.data, matching, searching, locale],
  );
  const [renaming, setRenaming] = useState<{ path: string; text: string } | null>(null);
  const loose = matching.filter((snippet) => snippet.category === "");
  const rows: ReactNode[] = [];
  const toggle = (path: string) =>
    void libraryViewStore().mutate((view) => ({
      ...view,
      collapsed: view.collapsed.includes(path) ? view.collapsed.filter((entry) => entry !== path) : [...view.collapsed, path],
    }));
  const finishRename = (path: string) => {
    if (renaming === null) return;
    const text = renaming.text.trim();
    setRenaming(null);
    if (text !== "" && text !== leafLabel(path)) props.onRename?.(path, text);
  };
  const walk = (node: FolderNode, depth: number) => {
    if (searching && node.total === 0) return;
    const folded = !searching && props.collapsed.includes(node.path);
    rows.push(
      <li key={`f:${node.path}`} className={`lib-folder${props.activePath === node.path ? " active" : ""}`} style={{ paddingLeft: 4 + 14 * depth }}>
        <button
          type="button"
          className="icon-button"
          title={t(folded ? "library.tree.unfold" : "library.tree.fold")}
          aria-label={t(folded ? "library.tree.unfold" : "library.tree.fold")}
          onClick={() => toggle(node.path)}
        >
          {folded ? <ChevronRight size={12} aria-hidden="true" /> : <ChevronDown size={12} aria-hidden="true" />}
          {folded ? <Folder size={12} aria-hidden="true" /> : <FolderOpen size={12} aria-hidden="true" />}
        </button>
        {renaming?.path === node.path ? (
          <input
            autoFocus
            aria-label={t("library.renameCategoryAria")}
            value={renaming.text}
            onChange={(event) => setRenaming({ path: node.path, text: event.target.value })}
            onBlur={() => finishRename(node.path)}
            onKeyDown={(event) => {
              if (event.key === "Enter") finishRename(node.path);
              if (event.key === "Escape") {
                event.stopPropagation();
                setRenaming(null);
              }
            }}
          />
        ) : (
          <button
            type="button"
            className="lib-folder-name"
            aria-pressed={props.activePath === node.path}
            title={props.onPick ? t("library.tree.pick", { path: node.path }) : node.path}
            onClick={() => (props.onPick ? props.onPick(node.path) : toggle(node.path))}
            onDoubleClick={() => props.onRename && setRenaming({ path: node.path, text: node.label })}
          >
            {node.label} <span className="lib-count">{node.total}</span>
          </button>
        )}
        {props.onRename && (
          <button
            type="button"
            className="icon-button"
            title={t("library.renameCategoryTitle")}
            aria-label={t("library.renameCategoryAria")}
            onClick={() => setRenaming({ path: node.path, text: node.label })}
          >
            <Pencil size={12} aria-hidden="true" />
          </button>
        )}
        {props.onDelete && (
          <button
            type="button"
            className="icon-button danger"
            title={t("library.deleteCategoryTitle")}
            aria-label={t("library.deleteCategoryAria")}
            onClick={() => props.onDelete?.(node.path)}
          >
            <Trash2 size={12} aria-hidden="true" />
          </button>
        )}
      </li>,
    );
    if (folded) return;
    for (const child of node.children) walk(child, depth + 1);
    for (const snippet of node.snippets)
      rows.push(
        <SnippetRow key={`s:${snippet.id}`} snippet={snippet} handlers={props.handlers} depth={depth + 1} highlighted={snippet.id === props.highlightedId} />,
      );
  };
  roots.forEach((root) => walk(root, 0));
  if (rows.length === 0 && loose.length === 0) return <p className="lib-none">{t("library.noResults")}</p>;
  return (
    <ul className="lib-tree">
      {rows}
      {loose.length > 0 && <li className="lib-caption">{t("library.uncategorized")}</li>}
      {loose.map((snippet) => (
        <SnippetRow key={`s:${snippet.id}`} snippet={snippet} handlers={props.handlers} depth={1} highlighted={snippet.id === props.highlightedId} />
      ))}
    </ul>
  );
}

export function TagPicker(props: {
  snippets: Snippet[];
  active: string[];
  onToggle: (tag: string) => void;
  onRename: (from: string, to: string) => void;
  onClear: () => void;
  onClose: () => void;
}) {
  const { t, locale } = useI18n();
  const [search, setSearch] = useState("");
  const [renaming, setRenaming] = useState<{ tag: string; text: string } | null>(null);
  const all = tagCounts(props.snippets, locale);
  const needle = search.trim().toLowerCase();
  const shown = all.length >= 12 && needle !== "" ? all.filter((entry) => entry.tag.includes(needle)) : all;
  const finish = (tag: string) => {
    if (renaming === null) return;
    const text = renaming.text.trim();
    setRenaming(null);
    if (text !== "" && text.replace(/^#+/, "").toLowerCase() !== tag) props.onRename(tag, text);
  };
  return (
    <Modal title={t("library.tags.pick")} onClose={props.onClose} closeOnEscape sectionClassName="lib-dialog">
      {all.length >= 12 && (
        <input
          autoFocus
          type="search"
          placeholder={t("library.tags.searchPlaceholder")}
          aria-label={t("library.tags.searchPlaceholder")}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      )}
      {shown.length === 0 ? (
        <p className="lib-none">{t("library.noResults")}</p>
      ) : (
        <div className="lib-chips-wrap">
          {shown.map((entry) =>
            renaming?.tag === entry.tag ? (
              <input
                key={entry.tag}
                autoFocus
                aria-label={t("library.tags.renameAria")}
                value={renaming.text}
                onChange={(event) => setRenaming({ tag: entry.tag, text: event.target.value })}
                onBlur={() => finish(entry.tag)}
                onKeyDown={(event) => {
                  if (event.key === "Enter") finish(entry.tag);
                  if (event.key === "Escape") {
                    event.stopPropagation();
                    setRenaming(null);
                  }
                }}
              />
            ) : (
              <span key={entry.tag} className={`lib-chip${props.active.includes(entry.tag) ? " active" : ""}`}>
                <button type="button" aria-pressed={props.active.includes(entry.tag)} onClick={() => props.onToggle(entry.tag)}>
                  <Hash size={11} aria-hidden="true" />
                  {entry.tag} <span className="lib-count">{entry.count}</span>
                </button>
                <button
                  type="button"
                  className="icon-button"
                  title={t("library.tags.renameTitle")}
                  aria-label={t("library.tags.renameAria")}
                  onClick={() => setRenaming({ tag: entry.tag, text: entry.tag })}
                >
                  <Pencil size={11} aria-hidden="true" />
                </button>
              </span>
            ),
          )}
        </div>
      )}
      <div className="lib-buttons">
        <button type="button" className="button" disabled={props.active.length === 0} onClick={props.onClear}>
          {t("library.tags.clear")}
        </button>
        <button type="button" className="button" onClick={props.onClose}>
          {t("common.close")}
        </button>
      </div>
    </Modal>
  );
}

export function CloseButton({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className="icon-button" aria-label={t("common.close")} title={t("common.close")} onClick={onClose}>
      <X size={14} aria-hidden="true" />
    </button>
  );
}
