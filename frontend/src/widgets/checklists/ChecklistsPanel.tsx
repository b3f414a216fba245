// The checklists widget: its lists, their lines and chips, and the templates.
import { ArrowDown, ArrowUp, Bell, Pencil, X } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState } from "react";
import { writeText } from "../../host/clipboard";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { EmptyState } from "../../ui";
import {
  activeList,
  addLine,
  buildList,
  clockOf,
  createList,
  defaultChipTime,
  deleteList,
  deleteTemplate,
  editLineText,
  insertList,
  linkFromText,
  markdownOf,
  moveLine,
  nextFiring,
  parseChipTime,
  progress,
  removeLine,
  renameList,
  resetList,
  sameLocalDay,
  saveAsTemplate,
  setLink,
  toggleCheck,
  translatedTemplates,
  type Book,
  type Checklist,
  type Line,
} from "./model";
import { ApplyDialog, type ApplyRequest } from "./ApplyDialog";
import { removeReminders } from "./reminders";
import { alarmCalls, bookStore, bookWriter, clockNow } from "./store";
import "./checklists.css";

const COPY_FLASH_MS = 1_200;
const SAVED_FLASH_MS = 1_400;

const mutate = (change: (book: Book) => Book) => void bookStore().mutate(change);

function useFlash(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!on) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setOn(false), ms);
    return () => timers.clearTimeout(timer);
  }, [on, ms]);
  return [on, () => setOn(true)];
}

interface Message {
  listId: string;
  lines: string[];
  // Deletes regardless of stuck reminders.
  anyway?: () => void;
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

// Reminders go first; a stuck one keeps the line or list unless forced.
async function removeWithReminders(
  list: Checklist,
  lineIds: ReadonlySet<string> | undefined,
  remove: () => void,
  setMessage: (message: Message | null) => void,
  t: Translate,
): Promise<void> {
  const outcomes = await removeReminders(list, alarmCalls, bookWriter, clockNow, lineIds);
  const stuck = outcomes.filter((outcome) => !outcome.removed && !outcome.alreadyRang);
  if (stuck.length === 0) {
    remove();
    return;
  }
  setMessage({
    listId: list.id,
    lines: stuck.map((outcome) => t("checklists.deleteMsg.kept", { label: outcome.label, reason: outcome.error ?? "" })),
    anyway: () => {
      setMessage(null);
      remove();
    },
  });
}

// ---- one line

function Chip({ list, line }: { list: Checklist; line: Line }) {
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState("");
  const locked = line.run !== undefined;
  const open = () => {
    const start = line.link ?? defaultChipTime(line.text, clockNow());
    setValue(clockOf(start));
    setEditing(true);
  };
  const commit = () => {
    const link = parseChipTime(value);
    if (link !== null) mutate((book) => setLink(book, list.id, line.id, link, clockNow()));
    setEditing(false);
  };
  if (editing) {
    return (
      <input
        className="cl-chip-input"
        aria-label={t(line.link ? "checklists.chip.edit" : "checklists.chip.add")}
        placeholder={t("checklists.chip.placeholder")}
        value={value}
        autoFocus
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
          else if (event.key === "Escape") setEditing(false);
        }}
        onBlur={commit}
      />
    );
  }
  if (!line.link) {
    return (
      <button type="button" className="icon-button" aria-label={t("checklists.chip.add")} title={t("checklists.chip.add")} onClick={open}>
        <Bell size={13} aria-hidden="true" />
      </button>
    );
  }
  const firesLater = line.run ? !sameLocalDay(line.run.firesAt, clockNow()) : nextFiring(line.link, clockNow()).tomorrow;
  return (
    <span className={`cl-chip${locked ? " set" : ""}`}>
      <button
        type="button"
        className="cl-chip-time"
        disabled={locked}
        aria-label={t(locked ? "checklists.chip.locked" : "checklists.chip.edit")}
        title={t(locked ? "checklists.chip.locked" : "checklists.chip.edit")}
        onClick={open}
      >
        {clockOf(line.link)}
      </button>
      {firesLater && <span className="cl-when">{t("checklists.apply.tomorrow")}</span>}
      {!locked && (
        <button
          type="button"
          className="icon-button"
          aria-label={t("checklists.chip.remove")}
          title={t("checklists.chip.remove")}
          onClick={() => mutate((book) => setLink(book, list.id, line.id, null, clockNow()))}
        >
          ×
        </button>
      )}
    </span>
  );
}

function LineRow({ list, line, onDelete }: { list: Checklist; line: Line; onDelete: (line: Line) => void }) {
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(line.text);
  const locked = line.run !== undefined;
  const closed = useRef(false);
  const commit = () => {
    if (closed.current) return;
    closed.current = true;
    setEditing(false);
    mutate((book) => editLineText(book, list.id, line.id, draft, clockNow()));
  };
  const startEdit = () => {
    closed.current = false;
    setDraft(line.text);
    setEditing(true);
  };
  const checkId = `cl-${line.id}`;
  return (
    <li className={`cl-line ${line.kind}${line.checked ? " checked" : ""}`} data-line-id={line.id}>
      {line.kind === "item" && (
        <input id={checkId} type="checkbox" checked={line.checked} onChange={() => mutate((book) => toggleCheck(book, list.id, line.id, clockNow()))} />
      )}
      {editing ? (
        <input
          className="cl-edit"
          aria-label={t("checklists.edit")}
          value={draft}
          autoFocus
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") commit();
            else if (event.key === "Escape") {
              closed.current = true;
              setEditing(false);
            }
          }}
          onBlur={commit}
        />
      ) : line.kind === "item" ? (
        <label htmlFor={checkId} className="cl-text">
          {line.text}
        </label>
      ) : (
        <span className="cl-text">{line.text}</span>
      )}
      {line.kind === "item" && <Chip list={list} line={line} />}
      <span className="cl-tools">
        <button
          type="button"
          className="icon-button"
          aria-label={t("checklists.moveUp")}
          title={t("checklists.moveUp")}
          onClick={() => mutate((book) => moveLine(book, list.id, line.id, -1, clockNow()))}
        >
          <ArrowUp size={13} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={t("checklists.moveDown")}
          title={t("checklists.moveDown")}
          onClick={() => mutate((book) => moveLine(book, list.id, line.id, 1, clockNow()))}
        >
          <ArrowDown size={13} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={t("checklists.edit")}
          title={t(locked ? "checklists.editLocked" : "checklists.edit")}
          disabled={locked}
          onClick={startEdit}
        >
          <Pencil size={13} aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label={t("checklists.delete")} title={t("checklists.delete")} onClick={() => onDelete(line)}>
          <X size={13} aria-hidden="true" />
        </button>
      </span>
    </li>
  );
}

// ---- the panel

function ListView({
  list,
  message,
  setMessage,
  onApply,
}: {
  list: Checklist;
  message: Message | null;
  setMessage: (message: Message | null) => void;
  onApply: () => void;
}) {
  const { t } = useI18n();
  const [name, setName] = useState(list.name);
  const [composer, setComposer] = useState("");
  const [copied, flashCopied] = useFlash(COPY_FLASH_MS);
  const [saved, flashSaved] = useFlash(SAVED_FLASH_MS);
  const [undoing, setUndoing] = useState(false);
  // A rename from elsewhere (an agent action, undo) replaces the draft.
  const [shownName, setShownName] = useState(list.name);
  if (shownName !== list.name) {
    setShownName(list.name);
    setName(list.name);
  }

  const { done, total } = progress(list);
  const add = (kind: Line["kind"]) => {
    if (composer.trim() === "") return;
    const id = crypto.randomUUID();
    const link = kind === "item" ? linkFromText(composer) : undefined;
    mutate((book) => addLine(book, list.id, kind, composer, id, clockNow(), link));
    setComposer("");
  };

  const deleteLine = (line: Line) =>
    void removeWithReminders(list, new Set([line.id]), () => mutate((book) => removeLine(book, list.id, line.id, clockNow())), setMessage, t);

  const undoApply = async () => {
    setUndoing(true);
    try {
      const outcomes = await removeReminders(list, alarmCalls, bookWriter, clockNow);
      const removed = outcomes.filter((outcome) => outcome.removed).length;
      const lines = [removed === 1 ? t("checklists.undo.removedOne") : t("checklists.undo.removedMany", { count: removed })];
      for (const outcome of outcomes) {
        if (outcome.alreadyRang) lines.push(t("checklists.undo.alreadyRang", { label: outcome.label }));
        else if (!outcome.removed) lines.push(t("checklists.undo.kept", { label: outcome.label, reason: outcome.error ?? "" }));
      }
      setMessage({ listId: list.id, lines });
    } finally {
      setUndoing(false);
    }
  };

  const hasLink = list.lines.some((line) => line.kind === "item" && line.link);
  const hasRun = list.lines.some((line) => line.run);
  const anyChecked = list.lines.some((line) => line.checked);
  return (
    <div className="cl-list">
      <div className="cl-head">
        <input
          className="cl-name"
          aria-label={t("checklists.listNameAria")}
          value={name}
          onChange={(event) => setName(event.target.value)}
          onBlur={() => {
            mutate((book) => renameList(book, list.id, name, clockNow()));
            if (name.trim() === "") setName(list.name);
          }}
          onKeyDown={(event) => event.key === "Enter" && (event.target as HTMLInputElement).blur()}
        />
        {total > 0 && (
          <span className="cl-progress">
            {done}/{total}
          </span>
        )}
      </div>
      <ul className="cl-lines">
        {list.lines.map((line) => (
          <LineRow key={line.id} list={list} line={line} onDelete={deleteLine} />
        ))}
      </ul>
      <div className="cl-composer">
        <input
          aria-label={t("checklists.addPlaceholder")}
          placeholder={t("checklists.addPlaceholder")}
          value={composer}
          onChange={(event) => setComposer(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && add("item")}
        />
        <button type="button" className="button" disabled={composer.trim() === ""} onClick={() => add("item")}>
          {t("checklists.addItem")}
        </button>
        <button type="button" className="button" disabled={composer.trim() === ""} onClick={() => add("section")}>
          {t("checklists.addSection")}
        </button>
      </div>
      {message !== null && message.listId === list.id && (
        <div className="cl-message" role="status" onClick={() => message.anyway === undefined && setMessage(null)}>
          {message.lines.map((line, index) => (
            <p key={index}>{line}</p>
          ))}
          {message.anyway && (
            <button type="button" className="button danger" onClick={message.anyway}>
              {t("checklists.deleteMsg.anyway")}
            </button>
          )}
        </div>
      )}
      <div className="cl-actions">
        {hasLink && (
          <button type="button" className="button-primary" title={t("checklists.apply.tooltip")} onClick={onApply}>
            {t("checklists.apply.button")}
          </button>
        )}
        {hasRun && (
          <button type="button" className="button" title={t("checklists.undo.tooltip")} disabled={undoing} onClick={() => void undoApply()}>
            {undoing ? t("checklists.undo.working") : t("checklists.undo.button")}
          </button>
        )}
        <button
          type="button"
          className="button"
          onClick={() =>
            void writeText(markdownOf(list)).then(
              () => flashCopied(),
              () => undefined,
            )
          }
        >
          {copied ? t("checklists.copied") : t("checklists.copyMarkdown")}
        </button>
        <button
          type="button"
          className="button"
          title={t("checklists.saveTemplateTitle")}
          disabled={list.lines.length === 0}
          onClick={() => {
            const key = `custom-${crypto.randomUUID()}`;
            mutate((book) => saveAsTemplate(book, list.id, key));
            flashSaved();
          }}
        >
          {saved ? t("checklists.saved") : t("checklists.saveTemplate")}
        </button>
        <button
          type="button"
          className="button"
          title={t("checklists.resetTitle")}
          disabled={!anyChecked}
          onClick={() => mutate((book) => resetList(book, list.id, clockNow()))}
        >
          {t("checklists.reset")}
        </button>
      </div>
    </div>
  );
}

export default function ChecklistsPanel() {
  const { t } = useI18n();
  const templates = useMemo(() => translatedTemplates(t), [t]);
  const book = bookStore().use();
  const [message, setMessage] = useState<Message | null>(null);
  const [manage, setManage] = useState(false);
  const [applying, setApplying] = useState<ApplyRequest | null>(null);
  const list = activeList(book);
  const custom = book.customTemplates;

  const choose = (key: string) => {
    const built = buildList(book, key, crypto.randomUUID(), clockNow(), templates);
    if (built.lines.some((line) => line.kind === "item" && line.link)) setApplying({ list: built, pending: true });
    else mutate((current) => insertList(current, built));
  };

  return (
    <div className="checklists">
      <div className="cl-bar">
        {book.lists.length > 0 && (
          <select
            aria-label={t("checklists.activeList")}
            value={list?.id ?? ""}
            onChange={(event) => mutate((current) => ({ ...current, activeId: event.target.value }))}
          >
            {book.lists.map((one) => (
              <option key={one.id} value={one.id}>
                {one.name}
              </option>
            ))}
          </select>
        )}
        <select
          aria-label={t("checklists.newFromTemplate")}
          title={t("checklists.newFromTemplate")}
          value=""
          onChange={(event) => {
            if (event.target.value !== "") choose(event.target.value);
          }}
        >
          <option value="">{t("checklists.newOption")}</option>
          {templates.builtins.map((template) => (
            <option key={template.key} value={template.key}>
              {template.name}
            </option>
          ))}
          {custom.length > 0 && (
            <optgroup label={t("checklists.myTemplates")}>
              {custom.map((template) => (
                <option key={template.key} value={template.key}>
                  {template.name}
                </option>
              ))}
            </optgroup>
          )}
        </select>
        {list && (
          <button
            type="button"
            className="icon-button"
            aria-label={t("checklists.deleteListAria", { name: list.name })}
            title={t("checklists.deleteListTitle")}
            onClick={() => void removeWithReminders(list, undefined, () => mutate((current) => deleteList(current, list.id)), setMessage, t)}
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      {custom.length > 0 && (
        <div className="cl-templates">
          <button type="button" className="button" aria-expanded={manage} onClick={() => setManage((open) => !open)}>
            {t("checklists.templates.manage", { count: custom.length })}
          </button>
          {manage && (
            <ul>
              {custom.map((template) => (
                <li key={template.key}>
                  {template.name}
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={t("checklists.templates.remove", { name: template.name })}
                    title={t("checklists.templates.remove", { name: template.name })}
                    onClick={() => mutate((current) => deleteTemplate(current, template.key))}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {list ? (
        <ListView key={list.id} list={list} message={message} setMessage={setMessage} onApply={() => setApplying({ list, pending: false })} />
      ) : (
        <EmptyState
          module="checklists"
          title={t("checklists.empty.title")}
          hint={t("checklists.empty.hint")}
          cta={{
            label: t("checklists.empty.cta"),
            onClick: () => mutate((current) => createList(current, "blank", crypto.randomUUID(), clockNow(), templates)),
          }}
        />
      )}
      {applying && <ApplyDialog request={applying} onClose={() => setApplying(null)} />}
    </div>
  );
}
