import { Library } from "../../ui/lucide";
import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { copySnippet } from "./copy";
import { filterSnippets, templateVariables, type Snippet } from "./model";
import { CaptureButton } from "./CaptureButton";
import { FillForm } from "./FillForm";
import { SnippetRow, type RowHandlers } from "./SnippetRow";
import { SearchField } from "./filters";
import { CloseButton, moveHighlight, useHighlightedRow } from "./parts";
import { useLibraryData } from "./LibraryPanel";
import "./library.css";

// The small search dialog the library shortcut opens over the popover: find
// a snippet and copy it with the keyboard alone.
export default function LibraryPalette({ onClose, onCopied }: { onClose: () => void; onCopied: () => void }) {
  const { t, locale } = useI18n();
  const data = useLibraryData();
  const [search, setSearch] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [fill, setFill] = useState<Snippet | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const shown = useMemo(() => filterSnippets(data.snippets, { category: null, text: search, sort: "used" }, locale), [data.snippets, search, locale]);
  const active = useHighlightedRow(list, highlight, shown.length);

  const main = (snippet: Snippet) => {
    if (templateVariables(snippet.body).length > 0) setFill(snippet);
    else void copySnippet(snippet, {}, locale).then((ok) => ok && onCopied());
  };
  const handlers: RowHandlers = { onMain: main, onFill: setFill };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (moveHighlight(event, active, shown.length, setHighlight)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      const snippet = shown[active];
      if (snippet) main(snippet);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };
  return (
    <div className="modal-backdrop lib-palette-backdrop" onClick={onClose}>
      <div className="lib-palette" role="dialog" aria-modal="true" aria-label={t("library.palette.title")} onClick={(event) => event.stopPropagation()}>
        <header className="lib-palette-head">
          <Library size={14} aria-hidden="true" />
          <strong>{t("library.palette.title")}</strong>
          <CloseButton onClose={onClose} />
        </header>
        {fill !== null ? (
          <FillForm snippet={fill} onClose={(copied) => (copied ? onCopied() : setFill(null))} />
        ) : data.snippets.length === 0 ? (
          <p className="lib-none">{t("library.palette.empty")}</p>
        ) : (
          <>
            <SearchField
              value={search}
              placeholder={t("library.palette.placeholder")}
              onChange={(text) => {
                setSearch(text);
                setHighlight(0);
              }}
              onKeyDown={onKey}
            />
            {shown.length === 0 ? (
              <p className="lib-none">{t("library.noResults")}</p>
            ) : (
              <ul className="lib-list" ref={list}>
                {shown.map((snippet, index) => (
                  <SnippetRow key={snippet.id} snippet={snippet} handlers={handlers} highlighted={index === active} />
                ))}
              </ul>
            )}
            <p className="lib-hint">{t("library.palette.hint")}</p>
          </>
        )}
        <footer className="lib-palette-foot">
          <CaptureButton variant="wide" />
        </footer>
      </div>
    </div>
  );
}
