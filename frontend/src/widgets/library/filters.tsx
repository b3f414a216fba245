// The controls that narrow the list: the search field, the category and tag
// strips, the sort choice and the picker of every tag.
import { Hash, MoreHorizontal, Pencil } from "../../ui/lucide";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { Modal } from "../../ui/modal";
import { categoryChips, depthOf, leafLabel, tagChips, tagCounts, type LibraryData, type LibrarySort, type Snippet, SORTS } from "./model";
import { libraryViewStore } from "./store";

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
