import { Check, Copy, Star } from "../../ui/lucide";
import { useMemo, useState } from "react";
import { useI18n } from "../../i18n";
import { outcomeSnippet } from "./capture";
import { copySnippet } from "./copy";
import { deleteSnippet, filterSnippets, SORTS, templateVariables, toggleFavorite, type Snippet } from "./model";
import { CaptureButton } from "./CaptureButton";
import { contentOf, Editor, newContent, type EditorContent } from "./Editor";
import { FillForm } from "./FillForm";
import { FolderTree } from "./FolderTree";
import { type RowHandlers } from "./SnippetRow";
import { CategoryStrip, SearchField, SortSelect, TagPicker, TagStrip } from "./filters";
import { useTimedFlag } from "./parts";
import { useFolderActions, useLibraryData } from "./LibraryPanel";
import { libraryViewStore, mutateLibrary } from "./store";
import "./library.css";

// The library's own window: the tree on the side, a whole snippet beside it.
export default function LibraryWindow() {
  const { t, tn, locale } = useI18n();
  const data = useLibraryData();
  const view = libraryViewStore().use();
  const sort = SORTS.includes(view.sort) ? view.sort : "recent";
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<string | null>(null);
  const [tags, setTags] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorContent | null>(null);
  const [fill, setFill] = useState<Snippet | null>(null);
  const [tagPicker, setTagPicker] = useState(false);
  const [copied, setCopied] = useTimedFlag<string>(1_200);
  const folders = useFolderActions(filter, setFilter, setTags);
  const query = useMemo(() => ({ category: filter, text: search, tags, sort }), [filter, search, tags, sort]);
  const shown = useMemo(() => filterSnippets(data.snippets, query, locale), [data.snippets, query, locale]);

  // The selection follows the filters: the first one when it is filtered out.
  const current = shown.some((entry) => entry.id === selected) ? selected : (shown[0]?.id ?? null);
  const snippet = shown.find((entry) => entry.id === current) ?? null;

  const handlers: RowHandlers = {
    onMain: (row) => setSelected(row.id),
    onFill: (row) => {
      setSelected(row.id);
      setFill(row);
    },
    onFavorite: (row) => void mutateLibrary((current) => toggleFavorite(current, row.id)),
    onEdit: (row) => setEditor(contentOf(row)),
    onDelete: (row) => void mutateLibrary((current) => deleteSnippet(current, row.id)),
    copiedId: copied,
    copySign: false,
  };
  const copy = (target: Snippet) => void copySnippet(target, {}, locale).then((ok) => ok && setCopied(target.id));
  const toggleTag = (tag: string) => setTags((current) => (current.includes(tag) ? current.filter((entry) => entry !== tag) : [...current, tag]));

  let mainArea;
  if (editor !== null) mainArea = <Editor content={editor} data={data} onClose={() => setEditor(null)} />;
  else if (fill !== null) mainArea = <FillForm snippet={fill} onClose={() => setFill(null)} />;
  else if (snippet !== null) {
    const variables = templateVariables(snippet.body);
    mainArea = (
      <article className="lib-detail" data-snippet-id={snippet.id}>
        <header>
          <h3>{snippet.title}</h3>
          <button
            type="button"
            className={`icon-button${snippet.favorite ? " active" : ""}`}
            aria-pressed={snippet.favorite}
            aria-label={t(snippet.favorite ? "library.removeFavorite" : "library.favorite")}
            title={t(snippet.favorite ? "library.removeFavorite" : "library.favorite")}
            onClick={() => handlers.onFavorite?.(snippet)}
          >
            <Star size={14} aria-hidden="true" />
          </button>
          <button type="button" className="button" onClick={() => setEditor(contentOf(snippet))}>
            {t("library.edit")}
          </button>
          {variables.length > 0 && (
            <button type="button" className="button" onClick={() => setFill(snippet)}>
              {t("library.vars.fill")}
            </button>
          )}
          <button type="button" className="button-primary" onClick={() => copy(snippet)}>
            {copied === snippet.id ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />} {t("library.copy")}
          </button>
        </header>
        <p className="lib-hint">
          {[snippet.category, snippet.tags.map((tag) => `#${tag}`).join(" "), tn("library.stats.uses", snippet.uses, { n: snippet.uses })]
            .filter((part) => part !== "")
            .join(" · ")}
          {variables.length > 0 && (
            <span title={t("library.vars.badge")}>
              {" "}
              · {"{}"} {t("library.vars.badge")}
            </span>
          )}
        </p>
        <pre className="lib-body">{snippet.body}</pre>
      </article>
    );
  } else
    mainArea = (
      <div className="lib-pick">
        <p>{t("library.window.pick")}</p>
        <button type="button" className="button" onClick={() => setEditor(newContent(data, filter, tags))}>
          {t("library.add")}
        </button>
      </div>
    );

  return (
    <div className="lib-window" data-view="library-window">
      <aside className="lib-side">
        <SearchField
          value={search}
          onChange={setSearch}
          onAdd={() => setEditor(newContent(data, filter, tags))}
          trailing={
            <CaptureButton
              context={() => ({ category: filter, tags })}
              onCaptured={(outcome) => {
                const captured = outcomeSnippet(outcome);
                if (captured === null) return;
                setSearch("");
                setSelected(captured.id);
              }}
            />
          }
        />
        <div className="lib-filters">
          <CategoryStrip data={data} active={filter} onPick={setFilter} />
          <SortSelect sort={sort} />
        </div>
        <TagStrip snippets={data.snippets} active={tags} onToggle={toggleTag} onMore={() => setTagPicker(true)} />
        <div className="lib-side-tree">
          <FolderTree
            data={data}
            query={query}
            collapsed={view.collapsed}
            activePath={filter}
            handlers={handlers}
            highlightedId={current}
            onRename={folders.rename}
            onDelete={folders.remove}
          />
        </div>
      </aside>
      <main className="lib-main">{mainArea}</main>
      {tagPicker && (
        <TagPicker
          snippets={data.snippets}
          active={tags}
          onToggle={toggleTag}
          onRename={folders.retag}
          onClear={() => setTags([])}
          onClose={() => setTagPicker(false)}
        />
      )}
    </div>
  );
}
