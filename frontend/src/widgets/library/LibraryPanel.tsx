import { FolderTree as FolderTreeIcon } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { EmptyState } from "../../ui";
import { Modal } from "../../ui/modal";
import { TabStrip } from "../../ui/tab-strip";
import { outcomeSnippet, type CaptureOutcome } from "./capture";
import { copySnippet } from "./copy";
import {
  deleteFolder,
  deleteSnippet,
  filterSnippets,
  folderRenameTarget,
  normalizeLibrary,
  parseTags,
  pathContains,
  renameFolder,
  renameTag,
  SORTS,
  templateVariables,
  toggleFavorite,
  type LibraryData,
  type Snippet,
} from "./model";
import { CaptureButton } from "./CaptureButton";
import { contentOf, Editor, newContent, type EditorContent } from "./Editor";
import { FillForm } from "./FillForm";
import { FolderTree } from "./FolderTree";
import { SnippetRow, type RowHandlers } from "./SnippetRow";
import { CategoryStrip, SearchField, SortSelect, TagPicker, TagStrip } from "./filters";
import { moveHighlight, useHighlightedRow, useTimedFlag } from "./parts";
import { libraryStore, libraryViewStore, mutateLibrary } from "./store";
import { setTreeOpen, useTreeOpen } from "./tree-flag";
import { StatsView } from "./StatsView";
import "./library.css";

const FLASH_MS = 2_500;

// The folder and tag changes every view offers, with the filter following.
export function useFolderActions(filter: string | null, setFilter: (path: string | null) => void, setTags: (change: (tags: string[]) => string[]) => void) {
  const rename = (path: string, name: string) => {
    const target = folderRenameTarget(path, name);
    let changed = false;
    void mutateLibrary((current) => {
      const next = renameFolder(current, path, target);
      changed = next !== current;
      return next;
    }).then(() => {
      if (changed && filter !== null && pathContains(path, filter)) setFilter(target + filter.slice(path.length));
    });
  };
  const remove = (path: string) => {
    void mutateLibrary((current) => deleteFolder(current, path));
    setFilter(null);
  };
  const retag = (from: string, to: string) => {
    void mutateLibrary((current) => renameTag(current, from, to));
    setTags((tags) => parseTags(tags.map((tag) => (tag === parseTags([from])[0] ? to : tag))));
  };
  return { rename, remove, retag };
}

export function useLibraryData(): LibraryData {
  const stored = libraryStore().use();
  return useMemo(() => normalizeLibrary(stored), [stored]);
}

export default function LibraryPanel() {
  const { t, locale } = useI18n();
  const data = useLibraryData();
  const view = libraryViewStore().use();
  const sort = SORTS.includes(view.sort) ? view.sort : "recent";
  const [tab, setTab] = useState("list");
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<string | null>(null);
  const [tags, setTags] = useState<string[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [editor, setEditor] = useState<EditorContent | null>(null);
  const [fill, setFill] = useState<Snippet | null>(null);
  const [tagPicker, setTagPicker] = useState(false);
  const [flashed, setFlashed] = useTimedFlag<string>(FLASH_MS);
  const [copied, setCopied] = useTimedFlag<string>(1_200);
  const treeOpen = useTreeOpen();
  const list = useRef<HTMLUListElement>(null);
  const folders = useFolderActions(filter, setFilter, setTags);
  useEffect(() => () => setTreeOpen(false), []);

  const shown = useMemo(
    () => filterSnippets(data.snippets, { category: filter, text: search, tags, sort }, locale),
    [data.snippets, filter, search, tags, sort, locale],
  );
  const active = useHighlightedRow(list, highlight, shown.length);

  const main = (snippet: Snippet) => {
    if (templateVariables(snippet.body).length > 0) setFill(snippet);
    else void copySnippet(snippet, {}, locale).then((ok) => ok && setCopied(snippet.id));
  };
  const handlers: RowHandlers = {
    onMain: main,
    onFill: setFill,
    onFavorite: (snippet) => void mutateLibrary((current) => toggleFavorite(current, snippet.id)),
    onEdit: (snippet) => setEditor(contentOf(snippet)),
    onDelete: (snippet) => void mutateLibrary((current) => deleteSnippet(current, snippet.id)),
    copiedId: copied,
  };
  const onCaptured = (outcome: CaptureOutcome) => {
    const snippet = outcomeSnippet(outcome);
    if (snippet === null) return;
    setSearch("");
    setHighlight(0);
    setFlashed(snippet.id);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (moveHighlight(event, active, shown.length, setHighlight)) return;
    if (event.key === "Enter") {
      const snippet = shown[active];
      if (snippet) main(snippet);
    }
  };
  const toggleTag = (tag: string) => {
    setTags((current) => (current.includes(tag) ? current.filter((entry) => entry !== tag) : [...current, tag]));
    setHighlight(0);
  };
  const pickFilter = (path: string | null) => {
    setFilter(path);
    setHighlight(0);
  };

  if (editor !== null) return <Editor content={editor} data={data} onClose={() => setEditor(null)} />;
  if (fill !== null) return <FillForm snippet={fill} onClose={() => setFill(null)} />;

  const dialogs = (
    <>
      {treeOpen && (
        <Modal title={t("library.views.tree")} onClose={() => setTreeOpen(false)} closeOnEscape sectionClassName="lib-dialog">
          <TreeDialogBody
            data={data}
            sort={sort}
            collapsed={view.collapsed}
            filter={filter}
            handlers={handlers}
            folders={folders}
            onPick={(path) => {
              pickFilter(path);
              setTreeOpen(false);
            }}
          />
        </Modal>
      )}
      {tagPicker && (
        <TagPicker
          snippets={data.snippets}
          active={tags}
          onToggle={toggleTag}
          onRename={folders.retag}
          onClear={() => {
            setTags([]);
            setHighlight(0);
          }}
          onClose={() => setTagPicker(false)}
        />
      )}
    </>
  );

  return (
    <div className="library" data-view="library-panel">
      <TabStrip
        tabs={[
          { id: "list", label: t("library.views.list") },
          { id: "stats", label: t("library.views.stats") },
        ]}
        active={tab}
        onChange={setTab}
      />
      {tab === "stats" ? (
        <StatsView data={data} />
      ) : data.snippets.length === 0 ? (
        <EmptyState
          module="library"
          title={t("library.empty.title")}
          hint={t("library.empty.hint")}
          cta={{ label: t("library.empty.cta"), onClick: () => setEditor(newContent(data, filter, tags)) }}
          extra={<CaptureButton variant="wide" onCaptured={onCaptured} />}
        />
      ) : (
        <>
          <SearchField
            value={search}
            onChange={(text) => {
              setSearch(text);
              setHighlight(0);
            }}
            onKeyDown={onKey}
            onAdd={() => setEditor(newContent(data, filter, tags))}
            trailing={<CaptureButton context={() => ({ category: filter, tags })} onCaptured={onCaptured} />}
          />
          <div className="lib-filters">
            <CategoryStrip data={data} active={filter} onPick={pickFilter} onMore={() => setTreeOpen(true)} />
            <SortSelect sort={sort} />
          </div>
          <TagStrip snippets={data.snippets} active={tags} onToggle={toggleTag} onMore={() => setTagPicker(true)} />
          {shown.length === 0 ? (
            <p className="lib-none">{t("library.noResults")}</p>
          ) : (
            <ul className="lib-list" ref={list}>
              {shown.map((snippet, index) => (
                <SnippetRow key={snippet.id} snippet={snippet} handlers={handlers} highlighted={index === active} flashed={flashed === snippet.id} />
              ))}
            </ul>
          )}
        </>
      )}
      {dialogs}
    </div>
  );
}

function TreeDialogBody(props: {
  data: LibraryData;
  sort: (typeof SORTS)[number];
  collapsed: string[];
  filter: string | null;
  handlers: RowHandlers;
  folders: ReturnType<typeof useFolderActions>;
  onPick: (path: string) => void;
}) {
  const { t } = useI18n();
  const [query, setQuery] = useState("");
  return (
    <>
      <SearchField value={query} onChange={setQuery} placeholder={t("library.tree.searchPlaceholder")} />
      <FolderTree
        data={props.data}
        query={{ text: query, sort: props.sort }}
        collapsed={props.collapsed}
        activePath={props.filter}
        handlers={props.handlers}
        onPick={props.onPick}
        onRename={props.folders.rename}
        onDelete={props.folders.remove}
      />
      <p className="lib-hint">{t("library.tree.hint")}</p>
    </>
  );
}

// The widget's header action: the tree dialog's switch, while there are snippets.
export function TreeButton() {
  const { t } = useI18n();
  const data = useLibraryData();
  const open = useTreeOpen();
  if (data.snippets.length === 0) return null;
  return (
    <button
      type="button"
      className={`icon-button${open ? " active" : ""}`}
      aria-pressed={open}
      aria-label={t("library.tree.header")}
      title={t(open ? "library.tree.close" : "library.tree.header")}
      onClick={() => setTreeOpen(!open)}
    >
      <FolderTreeIcon size={14} aria-hidden="true" />
    </button>
  );
}
