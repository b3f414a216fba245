import { Check, Copy, Folder, Globe, Pencil, Star, X } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { openPath } from "../../commands/config";
import { openLink } from "../../commands/shell";
import { writeText } from "../../host/clipboard";
import { useI18n } from "../../i18n";
import { clock, now } from "../../lib/clock";
import { EmptyState } from "../../ui";
import {
  addLink,
  deleteLink,
  editLink,
  isValidTarget,
  kindOf,
  normalizeLinks,
  recordOpening,
  searchLinks,
  SORTS,
  toggleFavorite,
  type LinkSort,
  type QuickLink,
} from "./model";
import { linksStore, linksViewStore, mutateLinks } from "./store";
import "./quicklinks.css";
import { escapeCloses } from "../../ui/escape";

const COPY_FLASH_MS = 1_200;

interface Draft {
  id: string | null;
  url: string;
  title: string;
  note: string;
}

function Editor({ draft, onClose }: { draft: Draft; onClose: () => void }) {
  const { t } = useI18n();
  const [url, setUrl] = useState(draft.url);
  const [title, setTitle] = useState(draft.title);
  const [note, setNote] = useState(draft.note);
  const valid = isValidTarget(url);
  const save = () => {
    if (!valid) return;
    const input = { url, title, note };
    if (draft.id === null) {
      const id = crypto.randomUUID();
      void mutateLinks((links) => addLink(links, input, id, now()));
    } else {
      const id = draft.id;
      void mutateLinks((links) => editLink(links, id, input, now()));
    }
    onClose();
  };
  const onKey = escapeCloses(onClose);
  return (
    <div className="ql-editor" onKeyDown={onKey}>
      <input
        autoFocus
        aria-label="URL"
        placeholder={t("quicklinks.urlPlaceholder", { home: "~/" })}
        value={url}
        onChange={(event) => setUrl(event.target.value)}
        onKeyDown={(event) => event.key === "Enter" && save()}
      />
      <input
        aria-label={t("quicklinks.titlePlaceholder")}
        placeholder={t("quicklinks.titlePlaceholder")}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
      />
      <input
        aria-label={t("quicklinks.notePlaceholder")}
        placeholder={t("quicklinks.notePlaceholder")}
        value={note}
        onChange={(event) => setNote(event.target.value)}
      />
      <div className="ql-editor-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" disabled={!valid} onClick={save}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}

export default function QuickLinksPanel() {
  const { t, locale } = useI18n();
  const stored = linksStore().use();
  const { sort } = linksViewStore().use();
  const links = useMemo(() => normalizeLinks(stored.links), [stored.links]);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const shown = useMemo(() => searchLinks(links, query, SORTS.includes(sort) ? sort : "recent", locale), [links, query, sort, locale]);
  const active = Math.min(highlight, Math.max(0, shown.length - 1));

  useEffect(() => search.current?.focus(), []);
  useEffect(() => {
    list.current?.querySelector(".ql-row.highlighted")?.scrollIntoView?.({ block: "nearest" });
  }, [active]);
  useEffect(() => {
    if (copied === null) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setCopied(null), COPY_FLASH_MS);
    return () => timers.clearTimeout(timer);
  }, [copied]);

  const open = async (link: QuickLink) => {
    setFailure(null);
    try {
      if (kindOf(link.url) === "path") await openPath(link.url);
      else await openLink(link.url);
    } catch (error) {
      setFailure(typeof error === "string" && error !== "" ? error : t("quicklinks.openFailed", { title: link.title }));
      return;
    }
    await mutateLinks((all) => recordOpening(all, link.id, now()));
  };

  const onSearchKey = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlight(Math.min(active + 1, shown.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight(Math.max(active - 1, 0));
    } else if (event.key === "Enter") {
      const link = shown[active];
      if (link) void open(link);
    }
  };

  const copy = (link: QuickLink) => {
    void writeText(link.url).then(
      () => setCopied(link.id),
      () => undefined,
    );
  };

  const newLink = () => setDraft({ id: null, url: "", title: "", note: "" });

  return (
    <div className="quicklinks">
      <div className="ql-bar">
        <input
          ref={search}
          type="search"
          aria-label={t("quicklinks.searchPlaceholder")}
          placeholder={t("quicklinks.searchPlaceholder")}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setHighlight(0);
          }}
          onKeyDown={onSearchKey}
        />
        <button type="button" className="button" aria-label={t("quicklinks.add")} title={t("quicklinks.add")} onClick={newLink}>
          +
        </button>
      </div>
      {links.length > 1 && (
        <label className="ql-sort">
          {t("quicklinks.sort.label")}
          <select
            value={sort}
            onChange={(event) => {
              void linksViewStore().set({ sort: event.target.value as LinkSort });
              setHighlight(0);
            }}
          >
            {SORTS.map((option) => (
              <option key={option} value={option}>
                {t(`quicklinks.sort.${option}`)}
              </option>
            ))}
          </select>
        </label>
      )}
      {draft !== null && <Editor draft={draft} onClose={() => setDraft(null)} />}
      {links.length === 0 ? (
        draft === null && (
          <EmptyState
            module="quicklinks"
            title={t("quicklinks.empty.title")}
            hint={t("quicklinks.empty.hint")}
            cta={{ label: t("quicklinks.empty.cta"), onClick: newLink }}
          />
        )
      ) : shown.length === 0 ? (
        <p className="ql-none">{t("quicklinks.noResults")}</p>
      ) : (
        <ul className="ql-list" ref={list}>
          {shown.map((link, index) => {
            const Icon = kindOf(link.url) === "path" ? Folder : Globe;
            return (
              <li key={link.id} className={`ql-row${index === active ? " highlighted" : ""}`} data-link-id={link.id}>
                <button
                  type="button"
                  className={`icon-button${link.favorite ? " active" : ""}`}
                  aria-label={t(link.favorite ? "quicklinks.removeFavorite" : "quicklinks.favorite")}
                  title={t(link.favorite ? "quicklinks.removeFavorite" : "quicklinks.favorite")}
                  aria-pressed={link.favorite}
                  onClick={() => void mutateLinks((all) => toggleFavorite(all, link.id))}
                >
                  <Star size={14} aria-hidden="true" />
                </button>
                <button type="button" className="ql-open" onClick={() => void open(link)}>
                  <Icon size={14} aria-hidden="true" />
                  <span className="ql-title">{link.title}</span>
                  <span className="ql-detail">{link.note !== "" ? link.note : link.url}</span>
                </button>
                <button type="button" className="icon-button" aria-label={t("quicklinks.copyUrl")} title={t("quicklinks.copyUrl")} onClick={() => copy(link)}>
                  {copied === link.id ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("quicklinks.edit")}
                  title={t("quicklinks.edit")}
                  onClick={() => setDraft({ id: link.id, url: link.url, title: link.title, note: link.note })}
                >
                  <Pencil size={14} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("quicklinks.delete")}
                  title={t("quicklinks.delete")}
                  onClick={() => void mutateLinks((all) => deleteLink(all, link.id))}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {failure !== null && (
        <p className="ql-failure" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}
