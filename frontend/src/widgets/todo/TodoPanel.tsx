import { AlignLeft, Bell, BellOff, Bot, CalendarDays, ChevronDown, ChevronRight, ClipboardCheck, Flag, Square, Star, Text } from "../../ui/lucide";
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useI18n } from "../../i18n";
import { clock, now } from "../../lib/clock";
import { dayOf, msToNextMidnight } from "../../lib/dates";
import { EmptyState } from "../../ui";
import { DayGrid } from "../../ui/day-grid";
import { usePopoverVisible } from "../popover-shown";
import { useEscapeCloses } from "../../ui/escape";
import {
  addDays,
  addLines,
  answerQuestion,
  inUrgentGroup,
  markLinesSeen,
  nextWeekday,
  parseQuickEntry,
  removeLine,
  setDatePatch,
  setLineDone,
  setNudges,
  todoSections,
  toggleImportantPatch,
  toggleUrgentPatch,
  updateLine,
  type Line,
  type LineChanges,
  type NewItem,
  type Tier,
  type TodoRecord,
} from "./model";
import { remindLines } from "./service";
import { currentTodo, todoStore, writeTodo } from "./store";
import "./todo.css";

type Destination = "now" | "important" | "today" | "tomorrow" | "later";
const DESTINATIONS: Destination[] = ["now", "important", "today", "tomorrow", "later"];
const SEEN_AFTER_MS = 2_500;
const newId = () => crypto.randomUUID();

// Today's date, turning over at each local midnight.
function useToday(): string {
  const [day, setDay] = useState(() => dayOf(now()));
  useEffect(() => {
    const timers = clock();
    const timer = timers.setTimeout(() => setDay(dayOf(now())), msToNextMidnight(now()) + 50);
    return () => timers.clearTimeout(timer);
  }, [day]);
  return day;
}

const ignore = () => undefined;
const write = (operation: Parameters<typeof writeTodo>[0]) => void writeTodo(operation).catch(ignore);
const patch = (id: string, changes: LineChanges) => write((record, at) => updateLine(record, id, changes, "user", at));

export function entryFor(input: string, destination: Destination, today: string, kind: "item" | "text"): NewItem {
  const parsed = parseQuickEntry(input, today);
  const item: NewItem & { tier: Tier } = { tier: "today", kind };
  if (destination === "now") item.tier = "now";
  else if (destination === "important") item.important = true;
  else if (destination === "tomorrow") Object.assign(item, { tier: "later", revisitOn: addDays(today, 1) });
  else if (destination === "later") item.tier = "later";
  item.text = parsed.text;
  if (parsed.urgent) item.urgent = true;
  if (parsed.important) item.important = true;
  if (parsed.revisitOn) Object.assign(item, { tier: "later", revisitOn: parsed.revisitOn });
  if (item.urgent === true) {
    item.tier = "today";
    delete item.revisitOn;
  }
  return item;
}

function shortDay(day: string, locale: string): string {
  const [year = 1970, month = 1, date = 1] = day.split("-").map(Number);
  return new Intl.DateTimeFormat(locale, { weekday: "short", day: "numeric" }).format(new Date(year, month - 1, date, 12));
}

const two = (n: number) => String(n).padStart(2, "0");

interface MenuState {
  line: Line;
  x: number;
  y: number;
}

function DatePicker({ line, today, onClose }: { line: Line; today: string; onClose: () => void }) {
  const { t, locale } = useI18n();
  const apply = (date: string | null) => {
    patch(line.id, setDatePatch(line, date, today));
    onClose();
  };
  return (
    <div className="todo-date-picker" role="group" aria-label={t("todo.date.set")}>
      <div className="todo-date-quick">
        <button type="button" className="button" onClick={() => apply(today)}>
          {t("todo.tier.today")}
        </button>
        <button type="button" className="button" onClick={() => apply(addDays(today, 1))}>
          {t("todo.date.tomorrow")}
        </button>
        <button type="button" className="button" onClick={() => apply(nextWeekday(today, 1))}>
          {t("todo.date.monday")}
        </button>
        {line.revisitOn !== undefined && (
          <button type="button" className="button" onClick={() => apply(null)}>
            {t("todo.date.none")}
          </button>
        )}
      </div>
      <DayGrid
        value={line.revisitOn ?? addDays(today, 1)}
        min={today}
        locale={locale}
        label={t("todo.date.pick")}
        prevLabel={t("todo.date.prevMonth")}
        nextLabel={t("todo.date.nextMonth")}
        onPick={apply}
      />
    </div>
  );
}

interface RowProps {
  line: Line;
  record: TodoRecord;
  section: string;
  today: string;
  onMenu: (state: MenuState) => void;
  editing: string | null;
  setEditing: (id: string | null) => void;
}

function LineRow({ line, record, section, today, onMenu, editing, setEditing }: RowProps) {
  const { t, locale } = useI18n();
  const [draft, setDraft] = useState(line.text);
  const [detail, setDetail] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const cancelled = useRef(false);
  const isEditing = editing === line.id;
  const done = line.done !== undefined;
  const urgent = inUrgentGroup(line);
  const closeDetail = () => {
    if (detail !== null && detail.trim() !== (line.body ?? "")) patch(line.id, { body: detail.trim() === "" ? null : detail });
    setDetail(null);
  };
  const save = () => {
    if (!cancelled.current && draft.trim() !== "" && draft.trim() !== line.text) patch(line.id, { text: draft });
    cancelled.current = false;
    setEditing(null);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") save();
    else if (event.key === "Escape") {
      cancelled.current = true;
      setEditing(null);
    }
  };
  const current = now();
  const nextReminder = record.reminders.filter((reminder) => reminder.lineIds.includes(line.id) && reminder.atMs > current).sort((a, b) => a.atMs - b.atMs)[0];
  const classes = ["todo-line", done ? "is-done" : "", line.seenByUser === false ? "is-unseen" : "", urgent && !done ? "is-urgent" : ""];
  const tools = !done && line.kind !== "heading";
  const doneTitle =
    line.done?.by === "agent" ? (line.done.evidence ? t("todo.doneByAgent", { evidence: line.done.evidence }) : t("todo.doneByAgentNoEvidence")) : undefined;
  return (
    <li
      className={classes.filter(Boolean).join(" ")}
      data-line={line.id}
      onContextMenu={(event: MouseEvent) => {
        // The line's own menu, not the widget's.
        event.preventDefault();
        event.stopPropagation();
        onMenu({ line, x: event.clientX, y: event.clientY });
      }}
    >
      <div className="todo-line-main">
        {line.kind === "item" ? (
          <input
            type="checkbox"
            className="todo-check"
            checked={done}
            title={doneTitle}
            aria-label={line.text}
            onChange={() => write((rec, at) => setLineDone(rec, line.id, !done, "user", at).record)}
          />
        ) : (
          <span className="todo-bullet" aria-hidden="true">
            •
          </span>
        )}
        {isEditing ? (
          <input
            className="todo-edit"
            value={draft}
            title={t("todo.editHint")}
            autoFocus
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKey}
            onBlur={save}
          />
        ) : (
          <span
            className={line.kind === "heading" ? "todo-text is-heading" : "todo-text"}
            onClick={() => {
              setDraft(line.text);
              setEditing(line.id);
            }}
          >
            {line.text}
            {(line.notes ?? []).map((note) => (
              <span key={note.id} className={note.kind === "question" ? "todo-note is-question" : "todo-note"} title={note.source}>
                {` (${note.text})`}
              </span>
            ))}
          </span>
        )}
        {line.author === "agent" && (
          <span className="todo-chip" title={t("todo.fromAgent")}>
            <Bot size={12} aria-label={t("todo.fromAgent")} />
          </span>
        )}
        {line.carriedSince !== undefined && !done && (
          <span className={line.carriedSince < addDays(today, -1) ? "todo-chip is-old" : "todo-chip"}>
            {t("todo.carried", { day: shortDay(line.carriedSince, locale) })}
          </span>
        )}
        {line.cameBackOn === today && !done && <span className="todo-chip">{t("todo.cameBack")}</span>}
        {nextReminder !== undefined && !done && (
          <span className="todo-chip">{`⏰ ${two(new Date(nextReminder.atMs).getHours())}:${two(new Date(nextReminder.atMs).getMinutes())}`}</span>
        )}
        {tools && (
          <span className="todo-tools">
            <button
              type="button"
              className={`icon-button${section === "important" ? " is-own" : ""}`}
              aria-pressed={line.important === true}
              aria-label={t(line.important ? "todo.removeImportant" : "todo.markImportant")}
              title={t(line.important ? "todo.removeImportant" : "todo.markImportant")}
              onClick={() => patch(line.id, toggleImportantPatch(line))}
            >
              <Star size={13} />
            </button>
            <button
              type="button"
              className={`icon-button${section === "urgent" ? " is-own" : ""}`}
              aria-pressed={urgent}
              aria-label={t(urgent ? "todo.removeUrgent" : "todo.markUrgent")}
              title={t(urgent ? "todo.removeUrgent" : "todo.markUrgent")}
              onClick={() => patch(line.id, toggleUrgentPatch(line))}
            >
              <Flag size={13} />
            </button>
            <button
              type="button"
              className={`icon-button${section === "tomorrow" ? " is-own" : ""}`}
              aria-label={t("todo.date.set")}
              title={line.revisitOn ? t("todo.date.chip", { day: shortDay(line.revisitOn, locale) }) : t("todo.date.set")}
              onClick={() => setPicking(!picking)}
            >
              {line.revisitOn ? shortDay(line.revisitOn, locale) : <CalendarDays size={13} />}
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={t("todo.body")}
              title={t("todo.body")}
              aria-pressed={detail !== null}
              // The press keeps the focus in the open editor, so its blur does not close it before the click toggles it.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => (detail === null ? setDetail(line.body ?? "") : closeDetail())}
            >
              <AlignLeft size={13} />
            </button>
          </span>
        )}
      </div>
      {picking && <DatePicker line={line} today={today} onClose={() => setPicking(false)} />}
      {detail !== null ? (
        <textarea
          className="todo-body-edit"
          autoFocus
          placeholder={t("todo.bodyPlaceholder")}
          aria-label={t("todo.body")}
          value={detail}
          onChange={(event) => setDetail(event.target.value)}
          onBlur={closeDetail}
        />
      ) : (
        line.body && <p className="todo-body">{line.body}</p>
      )}
    </li>
  );
}

function LineMenu({ menu, onClose, startEdit }: { menu: MenuState; onClose: () => void; startEdit: (id: string) => void }) {
  const { t } = useI18n();
  const { line } = menu;
  const urgent = inUrgentGroup(line);
  const entries: { key: string; label: string; danger?: boolean; run: () => void }[] = [{ key: "edit", label: t("todo.edit"), run: () => startEdit(line.id) }];
  if (line.tier !== "now")
    entries.push({
      key: "urgent",
      label: t(line.urgent ? "todo.removeUrgent" : "todo.markUrgent"),
      run: () => patch(line.id, { urgent: line.urgent !== true }),
    });
  for (const tier of ["now", "today", "later"] as const) {
    if (tier === line.tier || (urgent && tier === "now")) continue;
    entries.push({ key: `move-${tier}`, label: t("todo.moveTo", { tier: t(`todo.tier.${tier}`) }), run: () => patch(line.id, { tier }) });
  }
  if (line.kind !== "heading")
    entries.push({
      key: "kind",
      label: t(line.kind === "item" ? "todo.toText" : "todo.toItem"),
      run: () => patch(line.id, { kind: line.kind === "item" ? "text" : "item" }),
    });
  if (line.kind === "item" && line.done === undefined)
    entries.push({ key: "remind", label: t("todo.remindIn1h"), run: () => void remindLines([line.id], now() + 3_600_000).catch(ignore) });
  useEffect(() => {
    const close = (event: Event) => {
      if (!(event.target instanceof Node) || !document.querySelector(".todo-menu")?.contains(event.target)) onClose();
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [onClose]);
  useEscapeCloses(onClose);
  const item = (key: string, label: string, run: () => void, danger = false) => (
    <button
      key={key}
      type="button"
      role="menuitem"
      className={danger ? "todo-menu-item is-danger" : "todo-menu-item"}
      onClick={() => {
        onClose();
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <div className="todo-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
      {entries.map((entry) => item(entry.key, entry.label, entry.run))}
      <hr />
      {item("delete", t("todo.delete"), () => write((record, at) => removeLine(record, line.id, "user", at)), true)}
    </div>
  );
}

export default function TodoPanel() {
  const { t, tn } = useI18n();
  const today = useToday();
  const stored = todoStore().use();
  const record = currentTodo(stored, today);
  const sections = todoSections(record, today);
  const [input, setInput] = useState("");
  const [destination, setDestination] = useState<Destination>("today");
  const [kind, setKind] = useState<"item" | "text">("item");
  const [editing, setEditing] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [laterOpen, setLaterOpen] = useState(false);
  const [doneOpen, setDoneOpen] = useState(false);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const inputRef = useRef<HTMLInputElement>(null);
  const visible = usePopoverVisible();
  const unseen = record.lines.some((line) => line.seenByUser === false);

  useEffect(() => {
    if (!visible || !unseen) return;
    const timers = clock();
    const timer = timers.setTimeout(() => write((current) => markLinesSeen(current)), SEEN_AFTER_MS);
    return () => timers.clearTimeout(timer);
  }, [visible, unseen]);

  const add = (asText: boolean) => {
    if (input.trim() === "") return;
    const item = entryFor(input, destination, today, asText ? "text" : kind);
    setInput("");
    write((current, at) => addLines(current, [item], "user", at, newId).record);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    add(event.shiftKey);
  };
  const tierName = t(`todo.section.${destination}`);
  const empty = record.lines.length === 0 && sections.questions.length === 0;
  const rowProps = { record, today, onMenu: setMenu, editing, setEditing };
  const group = (key: string, lines: Line[]) =>
    lines.length > 0 && (
      <section className={`todo-section is-${key}`} key={key}>
        <h3 className="todo-heading">{t(`todo.section.${key === "urgent" ? "now" : key}`)}</h3>
        <ul className="todo-lines">
          {lines.map((line) => (
            <LineRow key={line.id} line={line} section={key} {...rowProps} />
          ))}
        </ul>
      </section>
    );

  return (
    <div className="todo-panel">
      <div className="todo-input-row">
        <button
          type="button"
          className="icon-button"
          aria-pressed={kind === "text"}
          aria-label={t(kind === "item" ? "todo.kindItem" : "todo.kindText")}
          title={t(kind === "item" ? "todo.kindItem" : "todo.kindText")}
          onClick={() => {
            setKind(kind === "item" ? "text" : "item");
            inputRef.current?.focus();
          }}
        >
          {kind === "item" ? <Square size={14} /> : <Text size={14} />}
        </button>
        <select aria-label={t("todo.dest")} value={destination} onChange={(event) => setDestination(event.target.value as Destination)}>
          {DESTINATIONS.map((key) => (
            <option key={key} value={key}>
              {t(`todo.section.${key}`)}
            </option>
          ))}
        </select>
        <input
          ref={inputRef}
          className="todo-input"
          value={input}
          placeholder={t(kind === "item" ? "todo.placeholder" : "todo.textPlaceholder", { tier: tierName })}
          title={t("todo.quickHint")}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKey}
        />
        <button type="button" className="button-primary" aria-label={t("todo.add")} disabled={input.trim() === ""} onClick={() => add(false)}>
          +
        </button>
      </div>
      {empty ? (
        <EmptyState
          module="todo"
          icon={ClipboardCheck}
          title={t("todo.empty.title")}
          hint={t("todo.empty.hint")}
          cta={{ label: t("todo.empty.cta"), onClick: () => inputRef.current?.focus() }}
        />
      ) : (
        <>
          {sections.questions.length > 0 && (
            <section className="todo-section is-questions">
              <h3 className="todo-heading">{t("todo.questions")}</h3>
              {sections.questions.map((question) => (
                <div className="todo-question" key={question.id}>
                  <p>{question.text}</p>
                  <input
                    placeholder={t("todo.answerPlaceholder")}
                    aria-label={question.text}
                    value={answers[question.id] ?? ""}
                    onChange={(event) => setAnswers({ ...answers, [question.id]: event.target.value })}
                    onKeyDown={(event) => {
                      const answer = (answers[question.id] ?? "").trim();
                      if (event.key === "Enter" && answer !== "") write((current, at) => answerQuestion(current, question.id, answer, at));
                    }}
                  />
                </div>
              ))}
            </section>
          )}
          {group("urgent", sections.urgent)}
          {group("important", sections.important)}
          {group("today", sections.today)}
          {group("tomorrow", sections.tomorrow)}
          {sections.later.length > 0 && (
            <section className="todo-section is-later">
              <button type="button" className="todo-toggle" aria-expanded={laterOpen} onClick={() => setLaterOpen(!laterOpen)}>
                {laterOpen ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
                {`${t("todo.section.later")} · ${sections.later.length}`}
              </button>
              {laterOpen && (
                <ul className="todo-lines">
                  {sections.later.map((line) => (
                    <LineRow key={line.id} line={line} section="later" {...rowProps} />
                  ))}
                </ul>
              )}
            </section>
          )}
          {sections.doneToday.length > 0 && (
            <section className="todo-section is-done">
              <button type="button" className="todo-toggle" aria-expanded={doneOpen} onClick={() => setDoneOpen(!doneOpen)}>
                {tn("todo.doneFooter", sections.doneToday.length)}
              </button>
              {doneOpen && (
                <ul className="todo-lines">
                  {sections.doneToday.map((line) => (
                    <LineRow key={line.id} line={line} section="done" {...rowProps} />
                  ))}
                </ul>
              )}
            </section>
          )}
        </>
      )}
      <button
        type="button"
        className="todo-nudges"
        aria-pressed={record.nudgeOff !== true}
        onClick={() => write((current) => setNudges(current, current.nudgeOff === true))}
      >
        {record.nudgeOff === true ? <BellOff size={13} /> : <Bell size={13} />}
        {record.nudgeOff === true ? t("todo.nudgeOff") : t("todo.nudgeOn", { a: 11, b: 16 })}
      </button>
      {menu && (
        <LineMenu
          menu={menu}
          onClose={() => setMenu(null)}
          startEdit={(id) => {
            setEditing(id);
          }}
        />
      )}
    </div>
  );
}
