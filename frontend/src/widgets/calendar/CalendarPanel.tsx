import { CalendarDays, ChevronLeft, ChevronRight, Pencil, Trash2 } from "../../ui/lucide";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { openDroppedIcs } from "../../commands/files";
import { useFileDrop } from "../../ui/file-drop";
import { useI18n } from "../../i18n";
import { clock, now } from "../../lib/clock";
import { dayOf, firstWeekday, msToNextMidnight, parseDay, weekLocale } from "../../lib/dates";
import { errorText } from "../../log";
import {
  addDaysTo,
  addNote,
  dayLabel,
  daysWithNotes,
  keyTarget,
  monthGrid,
  monthNames,
  noteRange,
  notesOfDay,
  removeNote,
  setNoteText,
  shiftMonth,
  upcomingGroups,
  weekdayInitials,
  type CalendarEvent,
} from "./model";
import { calendarStore } from "./store";
import "./calendar.css";

function useToday(): string {
  const [day, setDay] = useState(() => dayOf(now()));
  useEffect(() => {
    const timers = clock();
    const timer = timers.setTimeout(() => setDay(dayOf(now())), msToNextMidnight(now()) + 50);
    const renew = () => document.visibilityState !== "hidden" && setDay(dayOf(now()));
    document.addEventListener("visibilitychange", renew);
    return () => {
      timers.clearTimeout(timer);
      document.removeEventListener("visibilitychange", renew);
    };
  }, [day]);
  return day;
}

const store = calendarStore;

function NoteItem({ note, editing, setEditing }: { note: CalendarEvent; editing: boolean; setEditing: (id: string | null) => void }) {
  const { t } = useI18n();
  const [draft, setDraft] = useState(note.text);
  const cancelled = useRef(false);
  const save = () => {
    if (!cancelled.current) void store().mutate((data) => setNoteText(data, note.id, draft));
    cancelled.current = false;
    setEditing(null);
  };
  return (
    <li className="calendar-note">
      {editing ? (
        <input
          autoFocus
          value={draft}
          aria-label={t("calendar.edit")}
          onChange={(event) => setDraft(event.target.value)}
          onBlur={save}
          onKeyDown={(event) => {
            if (event.key === "Enter") save();
            else if (event.key === "Escape") {
              event.stopPropagation();
              cancelled.current = true;
              setEditing(null);
            }
          }}
        />
      ) : (
        <span className="calendar-note-text">{note.text}</span>
      )}
      <button
        type="button"
        className="icon-button"
        aria-label={t("calendar.edit")}
        title={t("calendar.edit")}
        onClick={() => {
          setDraft(note.text);
          setEditing(note.id);
        }}
      >
        <Pencil size={13} />
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={t("calendar.delete")}
        title={t("calendar.delete")}
        onClick={() => {
          if (editing) setEditing(null);
          void store().mutate((data) => removeNote(data, note.id));
        }}
      >
        <Trash2 size={13} />
      </button>
    </li>
  );
}

export default function CalendarPanel() {
  const { t, locale } = useI18n();
  const today = useToday();
  const data = store().use();
  const todayParts = parseDay(today)!;
  const [shown, setShown] = useState<[number, number]>([todayParts.year, todayParts.month]);
  const [selected, setSelected] = useState(today);
  const [composer, setComposer] = useState("");
  const [view, setView] = useState<"month" | "upcoming">("month");
  const [editing, setEditing] = useState<string | null>(null);
  const [picker, setPicker] = useState(false);
  const [dropError, setDropError] = useState<string | null>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const focusAfter = useRef(false);

  const dropping = useFileDrop((paths) => {
    setDropError(null);
    const [path] = paths;
    if (path !== undefined) openDroppedIcs(path).catch((error: unknown) => setDropError(errorText(error)));
  });

  const select = (day: string) => {
    setEditing(null);
    setSelected(day);
    const parts = parseDay(day);
    if (parts && (parts.year !== shown[0] || parts.month !== shown[1])) setShown([parts.year, parts.month]);
  };

  const firstDay = firstWeekday(weekLocale(locale));
  const grid = monthGrid(shown[0], shown[1], firstDay);
  const inGrid = (day: string) => grid.some((week) => week.some((cell) => cell.date === day));
  const focusDay = inGrid(selected) ? selected : inGrid(today) ? today : `${shown[0]}-${String(shown[1]).padStart(2, "0")}-01`;

  useEffect(() => {
    if (!focusAfter.current) return;
    focusAfter.current = false;
    gridRef.current?.querySelector<HTMLButtonElement>(`[data-day="${selected}"]`)?.focus();
  });

  const onGridKey = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const target = keyTarget(focusDay, event.key);
    if (target === null) return;
    event.preventDefault();
    focusAfter.current = true;
    select(target);
  };

  const marked = daysWithNotes(data);
  const tomorrow = addDaysTo(today, 1);
  const chips = (day: string) => (
    <>
      {day === today && <span className="calendar-chip">{t("calendar.today")}</span>}
      {day === tomorrow && <span className="calendar-chip">{t("calendar.tomorrow")}</span>}
    </>
  );
  const year = todayParts.year;
  const withYear = (day: string) => !day.startsWith(`${year}-`);
  const add = () => {
    if (composer.trim() === "") return;
    const id = crypto.randomUUID();
    void store().mutate((current) => addNote(current, selected, composer, id));
    setComposer("");
  };
  const dayNotes = notesOfDay(data, selected);
  const names = monthNames(locale);
  const upcoming = upcomingGroups(data, today);

  return (
    <div className={dropping ? "calendar-panel is-dropping" : "calendar-panel"}>
      {dropError !== null && (
        <div className="calendar-drop-error" role="alert">
          <span>{dropError}</span>
          <button type="button" className="icon-button" aria-label={t("common.close")} onClick={() => setDropError(null)}>
            ×
          </button>
        </div>
      )}
      <div className="calendar-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={view === "month"} onClick={() => setView("month")}>
          <CalendarDays size={13} /> {t("calendar.viewMonth")}
        </button>
        <button type="button" role="tab" aria-selected={view === "upcoming"} onClick={() => setView("upcoming")}>
          {t("calendar.viewUpcoming")} <span className="calendar-count">{noteRange(data, today).length}</span>
        </button>
      </div>
      {view === "month" ? (
        <>
          <div className="calendar-nav">
            <button type="button" className="icon-button" aria-label={t("calendar.prevMonth")} onClick={() => setShown(shiftMonth(shown[0], shown[1], -1))}>
              <ChevronLeft size={14} />
            </button>
            <span className="calendar-title-area">
              <button type="button" className="calendar-title" title={t("calendar.goto")} onClick={() => setPicker(!picker)}>
                {`${names[shown[1] - 1]} ${shown[0]}`}
              </button>
              {picker && (
                <div
                  className="calendar-picker"
                  role="dialog"
                  aria-label={t("calendar.goto")}
                  onKeyDown={(event) => {
                    if (event.key === "Escape") {
                      event.stopPropagation();
                      setPicker(false);
                    }
                  }}
                >
                  <select aria-label={t("calendar.viewMonth")} value={shown[1]} onChange={(event) => setShown([shown[0], Number(event.target.value)])}>
                    {names.map((name, index) => (
                      <option key={name} value={index + 1}>
                        {name}
                      </option>
                    ))}
                  </select>
                  <select aria-label={t("calendar.goto")} value={shown[0]} onChange={(event) => setShown([Number(event.target.value), shown[1]])}>
                    {Array.from({ length: 21 }, (_, index) => shown[0] - 10 + index).map((option) => (
                      <option key={option} value={option}>
                        {option}
                      </option>
                    ))}
                  </select>
                </div>
              )}
            </span>
            <button type="button" className="icon-button" aria-label={t("calendar.nextMonth")} onClick={() => setShown(shiftMonth(shown[0], shown[1], 1))}>
              <ChevronRight size={14} />
            </button>
            <button
              type="button"
              className="button"
              onClick={() => {
                setShown([todayParts.year, todayParts.month]);
                select(today);
              }}
            >
              {t("calendar.today")}
            </button>
          </div>
          <div className="calendar-grid" ref={gridRef} role="grid" onKeyDown={onGridKey}>
            <div className="calendar-week is-head" role="row">
              {weekdayInitials(locale, firstDay).map((initial, index) => (
                <span key={index} role="columnheader">
                  {initial}
                </span>
              ))}
            </div>
            {grid.map((week) => (
              <div className="calendar-week" role="row" key={week[0]!.date}>
                {week.map((cell) => (
                  <span role="gridcell" className="calendar-cell" key={cell.date}>
                    <button
                      type="button"
                      data-day={cell.date}
                      tabIndex={cell.date === focusDay ? 0 : -1}
                      aria-label={dayLabel(cell.date, locale, withYear(cell.date))}
                      aria-current={cell.date === today ? "date" : undefined}
                      aria-pressed={cell.date === selected}
                      className={[
                        "calendar-day",
                        cell.inMonth ? "" : "is-outside",
                        cell.date === today ? "is-today" : "",
                        cell.date === selected ? "is-selected" : "",
                        marked.has(cell.date) ? "has-notes" : "",
                      ]
                        .filter(Boolean)
                        .join(" ")}
                      onClick={() => select(cell.date)}
                    >
                      {cell.day}
                    </button>
                  </span>
                ))}
              </div>
            ))}
          </div>
          <section className="calendar-day-panel">
            <header>
              <CalendarDays size={13} aria-hidden="true" /> {dayLabel(selected, locale, withYear(selected))} {chips(selected)}
              {dayNotes.length > 0 && <span className="calendar-count">{dayNotes.length}</span>}
            </header>
            {dayNotes.length === 0 ? (
              <p className="calendar-empty">{t("calendar.noEvents")}</p>
            ) : (
              <ul className="calendar-notes">
                {dayNotes.map((note) => (
                  <NoteItem key={note.id} note={note} editing={editing === note.id} setEditing={setEditing} />
                ))}
              </ul>
            )}
            <div className="calendar-composer">
              <input
                value={composer}
                placeholder={t("calendar.addPlaceholder")}
                onChange={(event) => setComposer(event.target.value)}
                onKeyDown={(event) => event.key === "Enter" && add()}
              />
              <button type="button" className="button-primary" disabled={composer.trim() === ""} onClick={add}>
                {t("calendar.add")}
              </button>
            </div>
          </section>
        </>
      ) : upcoming.length === 0 ? (
        <p className="calendar-empty">{t("calendar.noUpcoming")}</p>
      ) : (
        upcoming.map((group) => (
          <section className="calendar-upcoming" key={group.day}>
            <button
              type="button"
              className="calendar-upcoming-day"
              title={t("calendar.jumpToDay")}
              onClick={() => {
                select(group.day);
                setView("month");
              }}
            >
              {dayLabel(group.day, locale, withYear(group.day))} {chips(group.day)}
            </button>
            <ul className="calendar-notes">
              {group.notes.map((note) => (
                <NoteItem key={note.id} note={note} editing={editing === note.id} setEditing={setEditing} />
              ))}
            </ul>
          </section>
        ))
      )}
    </div>
  );
}
