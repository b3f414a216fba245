// The sheet tabs: switching, reordering by dragging, renaming in place,
// duplicating, deleting and adding a sheet.
import { Copy, Plus, X } from "../../ui/lucide";
import { useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { MAX_SHEETS, addSheet, deleteSheet, duplicateSheet, moveSheet, renameSheet, setActive, type Book, type SheetBase } from "./model";
import { showToast } from "./session";

let idCounter = 0;

function newSheetId(): string {
  idCounter += 1;
  return globalThis.crypto?.randomUUID?.() ?? `s-${idCounter}-0-${Date.now()}`;
}

type Write = (change: (current: Book) => Book) => void;

export function SheetTabs({ book, sheetId, base, write, writeEdit }: { book: Book; sheetId: string; base: SheetBase; write: Write; writeEdit: Write }) {
  const { t } = useI18n();
  const [renaming, setRenamingState] = useState<{ id: string; text: string } | null>(null);
  // The rename box's blur after Escape or Enter must not apply it again.
  const renamingRef = useRef<{ id: string; text: string } | null>(null);
  const setRenaming = (next: { id: string; text: string } | null) => {
    renamingRef.current = next;
    setRenamingState(next);
  };
  const [dragTab, setDragTab] = useState<string | null>(null);

  const add = () => {
    if (book.sheets.length >= MAX_SHEETS) {
      showToast("calc.toast.maxSheets", { n: MAX_SHEETS });
      return;
    }
    writeEdit((current) => addSheet(current, newSheetId(), undefined, base));
  };

  const duplicate = (id: string) => {
    if (book.sheets.length >= MAX_SHEETS) {
      showToast("calc.toast.maxSheets", { n: MAX_SHEETS });
      return;
    }
    writeEdit((current) => duplicateSheet(current, id, newSheetId()));
  };

  const remove = (id: string) => {
    writeEdit((current) => deleteSheet(current, id));
    showToast("calc.toast.sheetDeleted");
  };

  const applyRename = () => {
    const current = renamingRef.current;
    if (!current) return;
    const { id, text } = current;
    setRenaming(null);
    writeEdit((current) => renameSheet(current, id, text));
  };

  return (
    <div className="calc-tabs" role="tablist" aria-label={t("calc.sheets.groupAria")}>
      {book.sheets.map((entry) => (
        <div
          key={entry.id}
          className="calc-tab"
          role="tab"
          aria-selected={entry.id === sheetId}
          data-sheet={entry.name}
          draggable={renaming?.id !== entry.id}
          title={t("calc.sheets.activeTitle")}
          onDragStart={(event) => {
            setDragTab(entry.id);
            event.dataTransfer.effectAllowed = "move";
          }}
          onDragOver={(event) => dragTab !== null && event.preventDefault()}
          onDrop={(event) => {
            if (dragTab === null) return;
            event.preventDefault();
            event.stopPropagation();
            const from = dragTab;
            setDragTab(null);
            write((current) => moveSheet(current, from, entry.id));
          }}
          onDragEnd={() => setDragTab(null)}
          onClick={() => entry.id !== book.activeId && write((current) => setActive(current, entry.id))}
          onDoubleClick={() => setRenaming({ id: entry.id, text: entry.name })}
        >
          {renaming?.id === entry.id ? (
            <input
              className="calc-rename"
              autoFocus
              maxLength={24}
              aria-label={t("calc.sheets.renameAria")}
              value={renaming.text}
              onChange={(event) => setRenaming({ id: entry.id, text: event.target.value })}
              onBlur={applyRename}
              onKeyDown={(event) => {
                if (event.key === "Enter") applyRename();
                if (event.key === "Escape") {
                  event.preventDefault();
                  event.stopPropagation();
                  setRenaming(null);
                }
              }}
            />
          ) : (
            <span className="calc-tab-name">{entry.name}</span>
          )}
          <button
            type="button"
            className="calc-tab-button"
            aria-label={t("calc.sheets.duplicateAria", { name: entry.name })}
            title={t("calc.sheets.duplicateTitle")}
            onClick={(event) => {
              event.stopPropagation();
              duplicate(entry.id);
            }}
          >
            <Copy size={11} />
          </button>
          {book.sheets.length > 1 && (
            <button
              type="button"
              className="calc-tab-button"
              data-calc="delete-sheet"
              aria-label={t("calc.sheets.deleteAria", { name: entry.name })}
              title={t("calc.sheets.deleteTitle")}
              onClick={(event) => {
                event.stopPropagation();
                remove(entry.id);
              }}
            >
              <X size={11} />
            </button>
          )}
        </div>
      ))}
      <button
        type="button"
        className="icon-button calc-add"
        data-calc="add-sheet"
        title={t("calc.sheets.addTitle")}
        aria-label={t("calc.sheets.addTitle")}
        onClick={add}
      >
        <Plus size={14} />
      </button>
    </div>
  );
}
