import { useEffect, useRef, useState } from "react";
import { Pin, X } from "../../ui/lucide";
import { quitApp } from "../../commands/shell";
import { setWindowCloseToPage } from "../../commands/windows";
import { currentWindow } from "../../host";
import { useI18n } from "../../i18n";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore } from "../../records";
import { useThemeAttribute } from "../../shell/theme";
import {
  draftOf,
  focused,
  left,
  noteDisplayTitle,
  normaliseStickies,
  outsideChange,
  readNotes,
  saved,
  typed,
  withTabColor,
  withTabText,
  type Draft,
  type NoteColor,
} from "../../widgets/note/model";
import { NoteColorPicker } from "../../widgets/note/ColorPicker";
import { onCloseRequested, updateGeometry } from "../../widgets/note/stickies";
import { noteData, noteStickies } from "../../widgets/note/store";
import { useWindowPlace } from "../float/place";
import "./sticky.css";

const log = moduleLogger("note");
const SAVE_DELAY_MS = 800;
const SAVED_SHOWN_MS = 1800;

// The page of one note stuck to the desktop.
export function StickyNoteWindow({ tab }: { tab: string }) {
  const { t } = useI18n();
  useThemeAttribute(appConfigStore().use().theme, true);
  const notes = readNotes(noteData().use());
  const entry = normaliseStickies(noteStickies().use()).open[tab];
  const index = notes.tabs.findIndex((each) => each.id === tab);
  const note = index >= 0 ? notes.tabs[index] : undefined;
  const [draft, setDraft] = useState<Draft>(() => draftOf(note?.text ?? ""));
  const [pinned, setPinned] = useState<boolean | null>(null);
  const [picking, setPicking] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const ownWrite = useRef<string | null>(null);
  const closing = useRef(false);

  if (pinned === null && entry) setPinned(entry.pinned === true);

  // A change of the text made elsewhere (the view's own writes aside).
  const outside = note?.text;
  useEffect(() => {
    if (outside === undefined) return;
    if (ownWrite.current === outside) return;
    if (outside === draftRef.current.text) return;
    if (pending.current && !draftRef.current.focused) {
      clearTimeout(pending.current);
      pending.current = null;
    }
    setDraft((current) => outsideChange(current, outside));
  }, [outside]);

  const write = (text: string) => {
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
    ownWrite.current = text;
    void noteData()
      .mutate((current) => withTabText(readNotes(current), tab, text))
      .then(() => {
        setDraft((current) => saved(current, text));
        setJustSaved(true);
        setTimeout(() => setJustSaved(false), SAVED_SHOWN_MS);
      });
  };

  useWindowPlace((place) => {
    const change: Parameters<typeof updateGeometry>[1] = { x: place.x, y: place.y, w: place.width, h: place.height };
    return updateGeometry(tab, change).catch((error: unknown) => log.warn(`no pude guardar la posición de ${tab}: ${errorText(error)}`));
  }, true);

  const close = () => {
    if (closing.current) return;
    closing.current = true;
    if (draftRef.current.dirty) write(draftRef.current.text);
    void noteStickies()
      .mutate((current) => {
        const state = normaliseStickies(current);
        const open = { ...state.open };
        delete open[tab];
        return { version: 2, open };
      })
      .finally(() => void currentWindow().destroy());
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = event.ctrlKey || event.metaKey;
      if (event.key === "Escape" || (mod && event.key.toLowerCase() === "w")) {
        event.preventDefault();
        close();
      } else if (mod && event.key.toLowerCase() === "q") {
        event.preventDefault();
        void quitApp();
      }
    };
    window.addEventListener("keydown", onKey);
    // The first close request (the window manager's too) comes here first.
    void setWindowCloseToPage(true).catch(() => undefined);
    const stop = onCloseRequested(close);
    return () => {
      window.removeEventListener("keydown", onKey);
      void stop.then((unlisten) => unlisten());
    };
    // close reads refs only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The draft goes with the view.
  useEffect(
    () => () => {
      if (draftRef.current.dirty) write(draftRef.current.text);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const togglePin = () => {
    const next = !pinned;
    setPinned(next);
    void currentWindow()
      .setAlwaysOnTop(next)
      .catch(() => undefined);
    void updateGeometry(tab, { pinned: next });
  };
  const pickColor = (color: NoteColor | null) => {
    setPicking(false);
    void noteData().mutate((current) => withTabColor(readNotes(current), tab, color));
  };

  const title = note ? noteDisplayTitle(note, index + 1, t("note.tabFallback")) : t("note.tabFallback");
  return (
    <main className={note?.color ? `sticky-window note-paper-${note.color}` : "sticky-window"} data-sticky={tab}>
      <header
        className="sticky-header"
        onMouseDown={(event) => {
          if (event.button === 0 && (event.target as HTMLElement).closest("button") === null) void currentWindow().startDragging();
        }}
      >
        <span className="sticky-title">{title}</span>
        {note && (
          <button
            type="button"
            className="sticky-chip"
            title={t("note.colorTitle")}
            aria-label={t("note.colorTitle")}
            onClick={() => setPicking((open) => !open)}
          />
        )}
        <button
          type="button"
          className="sticky-pin"
          aria-pressed={pinned === true}
          title={pinned ? t("note.pinnedOn") : t("note.pinnedOff")}
          aria-label={pinned ? t("note.pinnedOn") : t("note.pinnedOff")}
          onClick={togglePin}
        >
          <Pin size={12} />
        </button>
        <button type="button" className="sticky-close" title={t("note.unstickTitle")} aria-label={t("note.unstick")} onClick={close}>
          <X size={12} />
        </button>
      </header>
      {picking && <NoteColorPicker value={note?.color} onPick={pickColor} />}
      {note ? (
        <textarea
          className="sticky-text"
          autoFocus
          placeholder={t("note.placeholder")}
          value={draft.text}
          onFocus={() => setDraft((current) => focused(current))}
          onChange={(event) => {
            const text = event.target.value;
            setDraft((current) => typed(current, text));
            if (pending.current) clearTimeout(pending.current);
            pending.current = setTimeout(() => write(text), SAVE_DELAY_MS);
          }}
          onBlur={() => {
            const out = left(draftRef.current);
            setDraft(out.draft);
            if (out.write !== null) write(out.write);
          }}
        />
      ) : (
        <div className="sticky-gone">
          <p>{t("note.stickyGone")}</p>
          <button type="button" onClick={close}>
            {t("common.close")}
          </button>
        </div>
      )}
      {justSaved && <span className="sticky-saved">{t("note.saved")}</span>}
    </main>
  );
}
