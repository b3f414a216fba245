import { AlarmClock, Pencil, Star, X } from "../../ui/lucide";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { clock, now } from "../../lib/clock";
import { EmptyState } from "../../ui";
import { useEscapeCloses } from "../../ui/escape";
import {
  addTask,
  clearCompleted,
  clockText,
  defaultEditMoment,
  displayOrder,
  doneCount,
  editText,
  isOverdue,
  nextWake,
  pendingCount,
  removeTask,
  setDone,
  snoozeOptions,
  SNOOZE_LABEL_KEYS,
  timeFromEdit,
  timeLabel,
  toggleUrgent,
  type Task,
} from "./model";
import { finishTask, retimeTask, tasksConfigStore, tasksStore } from "./service";
import "./tasks.css";

// Re-renders at the next wake (+250 ms) so overdue marks and day labels turn over.
function useTurnOver(tasks: readonly Task[]): number {
  const [, setTick] = useState(0);
  const current = now();
  const wake = nextWake(tasks, current);
  useEffect(() => {
    if (wake === null) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setTick((tick) => tick + 1), Math.max(0, wake - now()) + 250);
    return () => timers.clearTimeout(timer);
  }, [wake]);
  return current;
}

function TimeEditor({ task, at, onDone }: { task: Task; at: number; onDone: () => void }) {
  const { t } = useI18n();
  const initial = clockText(task.at ?? at);
  const [value, setValue] = useState(initial);
  const closed = useRef(false);
  const commit = () => {
    if (closed.current) return;
    closed.current = true;
    if (value.trim() !== "") {
      const next = timeFromEdit(value, task.at, now());
      if (next !== null && next !== task.at) void retimeTask(task.id, () => next);
    }
    onDone();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter") commit();
    else if (event.key === "Escape") {
      closed.current = true;
      onDone();
    }
  };
  return (
    <span className="tasks-time-editor">
      <input
        type="time"
        aria-label={t("tasks.at.edit")}
        value={value}
        autoFocus
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={onKey}
        onBlur={() => {
          if (value !== initial) commit();
          else if (!closed.current) onDone();
        }}
      />
      {task.at !== undefined && (
        <button
          type="button"
          className="icon-button"
          aria-label={t("tasks.at.clear")}
          title={t("tasks.at.clear")}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => {
            closed.current = true;
            void retimeTask(task.id, () => null);
            onDone();
          }}
        >
          ×
        </button>
      )}
    </span>
  );
}

function SnoozeMenu({ task, onClose, onOther }: { task: Task; onClose: () => void; onOther: () => void }) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.querySelector("button")?.focus();
    const away = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [onClose]);
  useEscapeCloses(onClose);
  const current = now();
  const choose = (id: keyof typeof SNOOZE_LABEL_KEYS) => {
    onClose();
    void retimeTask(task.id, (live) => {
      const target = snoozeOptions(live, now()).find((option) => option.id === id)?.target;
      return target === undefined || target <= now() ? undefined : target;
    });
  };
  return (
    <div className="tasks-menu" role="menu" ref={ref}>
      {snoozeOptions(task, current).map((option) => (
        <button type="button" role="menuitem" key={option.id} onClick={() => choose(option.id)}>
          {t("tasks.at.snooze.to", { plazo: t(SNOOZE_LABEL_KEYS[option.id]), when: timeLabel(option.target, current) })}
        </button>
      ))}
      <hr />
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onClose();
          onOther();
        }}
      >
        {t("tasks.at.snooze.other")}
      </button>
      {task.at !== undefined && (
        <button
          type="button"
          role="menuitem"
          onClick={() => {
            onClose();
            void retimeTask(task.id, () => null);
          }}
        >
          {t("tasks.at.clear")}
        </button>
      )}
    </div>
  );
}

function TaskRow({ task, current }: { task: Task; current: number }) {
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(task.text);
  const [timeOpen, setTimeOpen] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const overdue = isOverdue(task, current);
  const mutate = (change: (tasks: Task[]) => Task[]) => void tasksStore().mutate((data) => ({ ...data, tasks: change(data.tasks) }));
  const saveEdit = () => {
    setEditing(false);
    mutate((tasks) => editText(tasks, task.id, draft));
  };
  const classes = ["tasks-row", task.done ? "done" : "", task.urgent && !task.done ? "urgent" : "", overdue ? "overdue" : ""].filter(Boolean).join(" ");
  const checkId = `task-${task.id}`;
  return (
    <li className={classes} data-task-id={task.id}>
      <input
        id={checkId}
        type="checkbox"
        checked={task.done}
        onChange={(event) => {
          const done = event.target.checked;
          mutate((tasks) => setDone(tasks, task.id, done));
          if (done) void finishTask(task.id);
        }}
      />
      {editing ? (
        <input
          className="tasks-edit"
          aria-label={t("tasks.edit")}
          title={t("tasks.editHint")}
          value={draft}
          autoFocus
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") saveEdit();
            else if (event.key === "Escape") {
              setDraft(task.text);
              setEditing(false);
            }
          }}
          onBlur={() => editing && saveEdit()}
        />
      ) : (
        <label htmlFor={checkId} className="tasks-text">
          {task.text}
        </label>
      )}
      <span className="tasks-tools">
        <span className="tasks-menu-anchor">
          <button
            type="button"
            className="icon-button"
            aria-label={t(task.at === undefined ? "tasks.at.set" : "tasks.at.edit")}
            title={t(task.at === undefined ? "tasks.at.set" : "tasks.at.edit")}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <AlarmClock size={14} aria-hidden="true" />
          </button>
          {menuOpen && <SnoozeMenu task={task} onClose={() => setMenuOpen(false)} onOther={() => setTimeOpen(true)} />}
        </span>
        <button
          type="button"
          className="icon-button"
          aria-label={t("tasks.edit")}
          title={t("tasks.edit")}
          onClick={() => {
            setDraft(task.text);
            setEditing(true);
          }}
        >
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className={`icon-button${task.urgent ? " active" : ""}`}
          aria-label={t(task.urgent ? "tasks.removeUrgent" : "tasks.markUrgent")}
          title={t(task.urgent ? "tasks.removeUrgent" : "tasks.markUrgent")}
          aria-pressed={task.urgent === true}
          onClick={() => mutate((tasks) => toggleUrgent(tasks, task.id))}
        >
          <Star size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={t("tasks.delete")}
          title={t("tasks.delete")}
          onClick={() => {
            mutate((tasks) => removeTask(tasks, task.id));
            void finishTask(task.id);
          }}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </span>
      {timeOpen ? (
        <TimeEditor task={task} at={defaultEditMoment(current)} onDone={() => setTimeOpen(false)} />
      ) : (
        task.at !== undefined && (
          <button type="button" className="tasks-pill" title={t(overdue ? "tasks.at.overdue" : "tasks.at.edit")} onClick={() => setTimeOpen(true)}>
            {timeLabel(task.at, current)}
          </button>
        )
      )}
    </li>
  );
}

export default function TasksPanel() {
  const { t, tn } = useI18n();
  const { tasks } = tasksStore().use();
  const { hideCompleted } = tasksConfigStore().use();
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const current = useTurnOver(tasks);
  useEffect(() => input.current?.focus(), []);

  const add = () => {
    if (text.trim() === "") return;
    const id = crypto.randomUUID();
    const at = now();
    void tasksStore().mutate((data) => ({ ...data, tasks: addTask(data.tasks, text, id, at) }));
    setText("");
  };
  const shown = displayOrder(tasks).filter((task) => !(hideCompleted && task.done));
  const completed = doneCount(tasks);
  return (
    <div className="tasks">
      <div className="tasks-composer">
        <input
          ref={input}
          value={text}
          placeholder={t("tasks.newTaskPlaceholder")}
          aria-label={t("tasks.newTaskPlaceholder")}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && add()}
        />
        <button type="button" className="button" aria-label={t("tasks.add")} title={t("tasks.add")} disabled={text.trim() === ""} onClick={add}>
          +
        </button>
      </div>
      {tasks.length === 0 ? (
        <EmptyState
          module="tasks"
          title={t("tasks.empty.title")}
          hint={t("tasks.empty.hint")}
          cta={{ label: t("tasks.empty.cta"), onClick: () => input.current?.focus() }}
        />
      ) : (
        <>
          <ul className="tasks-list">
            {shown.map((task) => (
              <TaskRow key={task.id} task={task} current={current} />
            ))}
          </ul>
          <footer className="tasks-footer">
            <span>{tn("tasks.pending", pendingCount(tasks))}</span>
            {completed > 0 && (
              <button type="button" className="button" onClick={() => void tasksStore().mutate((data) => ({ ...data, tasks: clearCompleted(data.tasks) }))}>
                {tn("tasks.clearDone", completed)}
              </button>
            )}
          </footer>
        </>
      )}
    </div>
  );
}
