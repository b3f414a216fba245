// The folder tree: folders to open and close, with their snippets.
import { ChevronDown, ChevronRight, Folder, FolderOpen, Pencil, Trash2 } from "../../ui/lucide";
import { useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { filterSnippets, folderTree, leafLabel, type FolderNode, type LibraryData, type SnippetQuery } from "./model";
import { libraryViewStore } from "./store";
import { RowButton } from "./parts";
import { SnippetRow, type RowHandlers } from "./SnippetRow";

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
          <RowButton
            title={t("library.renameCategoryTitle")}
            label={t("library.renameCategoryAria")}
            onClick={() => setRenaming({ path: node.path, text: node.label })}
          >
            <Pencil size={12} aria-hidden="true" />
          </RowButton>
        )}
        {props.onDelete && (
          <RowButton danger title={t("library.deleteCategoryTitle")} label={t("library.deleteCategoryAria")} onClick={() => props.onDelete?.(node.path)}>
            <Trash2 size={12} aria-hidden="true" />
          </RowButton>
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
