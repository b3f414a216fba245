import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { NoteColorPicker } from "./ColorPicker";
import { normaliseStickies, noteDisplayTitle, readNotes, STICK_DRAG_PX, withTabColor, withTabText, type NoteData } from "./model";
import { raise, stick, stickiesAvailable, unstick } from "./stickies";
import { noteData, noteStickies } from "./store";
import "./note.css";

const SAVE_DELAY_MS = 800;

function changeNotes(apply: (data: NoteData) => NoteData): void {
  void noteData().mutate((current) => apply(readNotes(current)));
}

// The notes' tabs and the active note's text.
export default function NotePanel() {
  const { t } = useI18n();
  const data = readNotes(noteData().use());
  const stuck = normaliseStickies(noteStickies().use()).open;
  const visible = data.tabs.filter((tab) => tab.hidden !== true);
  const active = visible.find((tab) => tab.id === data.active) ?? visible[0];
  const [text, setText] = useState(active?.text ?? "");
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const drag = useRef<{ id: string; y: number } | null>(null);
  const [picking, setPicking] = useState(false);
  // A note added with "+" takes the focus once it shows, so typing goes into it rather than to "+".
  const focusNew = useRef<string | null>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (focusNew.current === null || focusNew.current !== active?.id) return;
    focusNew.current = null;
    textArea.current?.focus();
  });
  // The stored text shown last: another tab, or a change from elsewhere, shows anew.
  const source = active ? `${active.id}\u0000${active.text}` : "";
  const [shown, setShown] = useState(source);
  if (shown !== source) {
    setShown(source);
    if (pending.current === null) setText(active?.text ?? "");
  }

  const write = (value: string) => {
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
    if (active) changeNotes((current) => withTabText(current, active.id, value));
  };
  const addTab = () => {
    const id = crypto.randomUUID().replace(/-/g, "").slice(0, 12);
    focusNew.current = id;
    changeNotes((current) => ({ ...current, tabs: [...current.tabs, { id, title: "", text: "" }], active: id }));
  };
  const deleteTab = (id: string) => {
    void unstick(id);
    changeNotes((current) => {
      const tabs = current.tabs.filter((tab) => tab.id !== id);
      return { ...current, tabs, active: tabs[0]?.id };
    });
  };

  return (
    <div className="note-panel">
      <div className="note-tabs" role="tablist">
        {visible.map((tab, index) => (
          <span key={tab.id} className="note-tab-cell">
            <button
              type="button"
              role="tab"
              aria-selected={tab.id === active?.id}
              className="note-tab"
              onClick={() => changeNotes((current) => ({ ...current, active: tab.id }))}
              onPointerDown={(event) => (drag.current = { id: tab.id, y: event.clientY })}
              onPointerUp={(event) => {
                const start = drag.current;
                drag.current = null;
                if (!start || start.id !== tab.id || event.clientY - start.y < STICK_DRAG_PX || !stickiesAvailable()) return;
                if (stuck[tab.id]) void raise(tab.id);
                else void stick(tab.id, { x: event.screenX, y: event.screenY });
              }}
            >
              {noteDisplayTitle(tab, index + 1, t("note.tabFallback"))}
            </button>
            {stuck[tab.id] && (
              <button type="button" className="note-raise" title={t("note.focusStickyTitle")} onClick={() => void raise(tab.id)}>
                ↗
              </button>
            )}
          </span>
        ))}
        <button type="button" className="note-add" title={t("note.newTab")} aria-label={t("note.newTab")} onClick={addTab}>
          +
        </button>
      </div>
      {active ? (
        <>
          {picking && (
            <NoteColorPicker
              value={active.color}
              onPick={(color) => {
                setPicking(false);
                changeNotes((current) => withTabColor(current, active.id, color));
              }}
            />
          )}
          <textarea
            ref={textArea}
            className={active.color ? `note-text note-paper-${active.color}` : "note-text"}
            aria-label={noteDisplayTitle(active, visible.indexOf(active) + 1, t("note.tabFallback"))}
            placeholder={t("note.placeholder")}
            value={text}
            onChange={(event) => {
              const value = event.target.value;
              setText(value);
              if (pending.current) clearTimeout(pending.current);
              pending.current = setTimeout(() => write(value), SAVE_DELAY_MS);
            }}
            onBlur={() => {
              if (pending.current) write(text);
            }}
          />
          <div className="note-actions">
            {stickiesAvailable() && (
              <button type="button" onClick={() => void (stuck[active.id] ? unstick(active.id) : stick(active.id))}>
                {stuck[active.id] ? t("note.unstick") : t("note.stick")}
              </button>
            )}
            <button type="button" onClick={() => deleteTab(active.id)}>
              {t("note.deleteTab")}
            </button>
            <button
              type="button"
              className={active.color ? `note-chip note-paper-${active.color}` : "note-chip"}
              title={t("note.colorTitle")}
              aria-label={t("note.colorTitle")}
              aria-expanded={picking}
              onClick={() => setPicking((open) => !open)}
            />
          </div>
        </>
      ) : (
        <p className="note-empty">{t("note.placeholder")}</p>
      )}
    </div>
  );
}
