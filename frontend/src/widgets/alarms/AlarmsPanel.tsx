import { useEffect, useState, useSyncExternalStore } from "react";
import { BellRing, Pencil, Play, Trash2, Volume2 } from "../../ui/lucide";
import { isPermissionGranted, requestPermission } from "../../host/notifications";
import { useI18n } from "../../i18n";
import { now } from "../../lib/clock";
import { notificationHistoryStore, type NoticeRecord } from "../../records";
import { EmptyState } from "../../ui";
import { TabStrip } from "../../ui/tab-strip";
import { onScheduleHealth, refusedEntries, retrySchedule, scheduleHealth, type RefusedEntry } from "../schedule";
import {
  alarmNext,
  alarmRefusal,
  byNextOccurrence,
  clockText,
  dateText,
  effectiveLevel,
  FOLLOW_UP_CHOICES,
  followUpMinutes,
  headsUpAt,
  isExpired,
  nextOccurrence,
  PRE_CHOICES,
  quickTime,
  SOUNDS,
  timeLeft,
  type Alarm,
  type Level,
  type Recurrence,
} from "./model";
import {
  acknowledgeMissed,
  alarmRecords,
  OWNER,
  alarmsConfigStore,
  alarmsStore,
  clearHistory,
  dismissRinging,
  missedRecords,
  notificationsAllowed,
  playSound,
  previewAlert,
  ringing,
} from "./service";
import { usePresentationOn } from "./presentation";
import "./alarms.css";

// The alarms panel: the alarms with their form, the alarms ringing now, the
// missed firings, the history and the settings.

const useRinging = () => useSyncExternalStore(ringing.subscribe, ringing.get);
const useHealth = () => useSyncExternalStore(onScheduleHealth, scheduleHealth);

// Re-renders every 20 s so the time left stays current.
function useMinute(): number {
  const [moment, setMoment] = useState(now);
  useEffect(() => {
    const timer = setInterval(() => setMoment(now()), 20_000);
    return () => clearInterval(timer);
  }, []);
  return moment;
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

function repeatText(recurrence: Recurrence, t: Translate): string {
  if (recurrence.type === "daily") return t("alarms.repeat.daily");
  if (recurrence.type === "weekly") return recurrence.days.map((day) => t(`alarms.days.${day}`)).join(" ");
  return t("alarms.repeat.once");
}

function leftText(ms: number, t: Translate): string {
  const { days, hours, minutes } = timeLeft(ms);
  if (days > 0) return t("alarms.left.days", { d: days, h: hours });
  if (hours > 0) return t("alarms.left.hours", { h: hours, m: minutes });
  if (minutes > 0) return t("alarms.left.minutes", { m: minutes });
  return t("alarms.left.soon");
}

interface Draft {
  id: string | null;
  time: string;
  type: Recurrence["type"];
  days: number[];
  date: string;
  label: string;
  sound: string;
  level: Level;
  pre: number;
}

function newDraft(moment: number): Draft {
  const start = new Date(moment + 5 * 60_000);
  return {
    id: null,
    time: clockText(start.getHours(), start.getMinutes()),
    type: "once",
    days: [],
    date: "",
    label: "",
    sound: "glass",
    level: "loud",
    pre: 0,
  };
}

function draftOf(alarm: Alarm): Draft {
  return {
    id: alarm.id,
    time: clockText(alarm.hour, alarm.minute),
    type: alarm.recurrence.type,
    days: alarm.recurrence.type === "weekly" ? [...alarm.recurrence.days] : [],
    date: alarm.date ?? "",
    label: alarm.label,
    sound: alarm.sound,
    level: effectiveLevel(alarm),
    pre: alarm.preAlarmMinutes ?? 0,
  };
}

function recurrenceOf(draft: Draft): Recurrence {
  return draft.type === "weekly" ? { type: "weekly", days: [...draft.days].sort((a, b) => a - b) } : { type: draft.type };
}

function alarmOf(draft: Draft, base: Alarm | undefined): Alarm {
  const [hour, minute] = draft.time.split(":").map(Number) as [number, number];
  const alarm: Alarm = {
    ...base,
    id: draft.id ?? crypto.randomUUID(),
    hour,
    minute,
    label: draft.label.trim(),
    sound: draft.sound,
    level: draft.level,
    loud: draft.level !== "soft",
    recurrence: recurrenceOf(draft),
  };
  delete alarm.date;
  delete alarm.preAlarmMinutes;
  if (draft.type === "once" && draft.date !== "") alarm.date = draft.date;
  if (draft.pre > 0) alarm.preAlarmMinutes = draft.pre;
  return alarm;
}

async function askPermissionIfUndecided(): Promise<void> {
  if (!notificationsAllowed()) return;
  const granted = await isPermissionGranted().catch(() => false);
  if (!granted) await requestPermission().catch(() => undefined);
}

function AlarmForm({ draft, editing, onDone }: { draft: Draft; editing: Alarm | undefined; onDone: () => void }) {
  const { t } = useI18n();
  const [value, setValue] = useState(draft);
  const { autoDismiss } = alarmsConfigStore().use();
  const moment = useMinute();
  const presenting = usePresentationOn();
  const change = (patch: Partial<Draft>) => setValue((current) => ({ ...current, ...patch }));
  const validTime = /^\d{2}:\d{2}$/.test(value.time);
  const weeklyWithoutDays = value.type === "weekly" && value.days.length === 0;
  const levels: Level[] = editing && effectiveLevel(editing) === "omega" ? ["soft", "loud", "blocking", "omega"] : ["soft", "loud", "blocking"];
  const [hour, minute] = value.time.split(":").map(Number) as [number, number];
  const next = validTime
    ? nextOccurrence(hour, minute, recurrenceOf(value), value.type === "once" && value.date !== "" ? value.date : undefined, moment)
    : null;
  const preMissed = value.pre > 0 && next !== null && headsUpAt(next, value.pre, moment) === null;
  const quick = (which: 29 | 59) => {
    const at = quickTime(which, moment);
    change({ time: clockText(at.hour, at.minute) });
  };
  const save = async () => {
    const alarm = alarmOf(value, editing);
    await alarmsStore().mutate((current) => ({
      ...current,
      alarms: editing ? current.alarms.map((item) => (item.id === editing.id ? alarm : item)) : [...current.alarms, alarm],
    }));
    void askPermissionIfUndecided();
    onDone();
  };
  return (
    <form
      className="alarms-form"
      aria-label={t(editing ? "alarms.form.editTitle" : "alarms.form.newTitle")}
      onSubmit={(event) => {
        event.preventDefault();
        if (validTime && !weeklyWithoutDays) void save();
      }}
    >
      <div className="alarms-form-row">
        <label>
          {t("alarms.form.time")}
          <input type="time" value={value.time} onChange={(event) => change({ time: event.target.value })} />
        </label>
        <button type="button" className="button" onClick={() => quick(29)}>
          :29
        </button>
        <button type="button" className="button" onClick={() => quick(59)}>
          :59
        </button>
      </div>
      <div className="alarms-form-row">
        <label>
          {t("alarms.form.repeat")}
          <select value={value.type} onChange={(event) => change({ type: event.target.value as Draft["type"] })}>
            <option value="once">{t("alarms.repeat.once")}</option>
            <option value="daily">{t("alarms.repeat.daily")}</option>
            <option value="weekly">{t("alarms.repeat.weekly")}</option>
          </select>
        </label>
        {value.type === "once" && (
          <label>
            {t("alarms.form.date")}
            <input type="date" value={value.date} onChange={(event) => change({ date: event.target.value })} />
          </label>
        )}
      </div>
      {value.type === "weekly" && (
        <div className="alarms-days" role="group" aria-label={t("alarms.repeat.weekly")}>
          {[1, 2, 3, 4, 5, 6, 0].map((day) => (
            <label key={day}>
              <input
                type="checkbox"
                checked={value.days.includes(day)}
                onChange={(event) => change({ days: event.target.checked ? [...value.days, day] : value.days.filter((d) => d !== day) })}
              />
              {t(`alarms.days.${day}`)}
            </label>
          ))}
        </div>
      )}
      {weeklyWithoutDays && <p className="alarms-warning">{t("alarms.form.needDays")}</p>}
      <label className="alarms-form-wide">
        {t("alarms.form.label")}
        <input value={value.label} placeholder={t("alarms.form.labelPlaceholder")} onChange={(event) => change({ label: event.target.value })} />
      </label>
      <div className="alarms-form-row">
        <label>
          {t("alarms.form.sound")}
          <select value={value.sound} onChange={(event) => change({ sound: event.target.value })}>
            {SOUNDS.map((sound) => (
              <option key={sound} value={sound}>
                {sound}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="button"
          aria-label={t("alarms.form.playSound")}
          title={t("alarms.form.playSound")}
          onClick={() => void playSound(value.sound)}
        >
          <Volume2 size={14} aria-hidden="true" />
        </button>
        <label>
          {t("alarms.form.level")}
          <select value={value.level} onChange={(event) => change({ level: event.target.value as Level })}>
            {levels.map((level) => (
              <option key={level} value={level}>
                {t(`alarms.level.${level}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      {value.level === "blocking" && presenting && <p className="alarms-warning">{t("alarms.form.presentationWarn")}</p>}
      <div className="alarms-form-row">
        <label>
          {t("alarms.form.pre")}
          <select value={value.pre} onChange={(event) => change({ pre: Number(event.target.value) })}>
            <option value={0}>{t("alarms.form.preNone")}</option>
            {PRE_CHOICES.map((minutes) => (
              <option key={minutes} value={minutes}>
                {t("alarms.form.preMinutes", { n: minutes })}
              </option>
            ))}
          </select>
        </label>
      </div>
      {preMissed && <p className="alarms-warning">{t("alarms.form.prePassed")}</p>}
      <div className="alarms-form-actions">
        <button
          type="button"
          className="button"
          onClick={() => void previewAlert({ label: value.label, sound: value.sound, level: value.level }, autoDismiss).catch(() => undefined)}
        >
          <Play size={14} aria-hidden="true" /> {t("alarms.form.preview")}
        </button>
        <button type="button" className="button" onClick={onDone}>
          {t("alarms.form.cancel")}
        </button>
        <button type="submit" className="button-primary" disabled={!validTime || weeklyWithoutDays}>
          {t("alarms.form.save")}
        </button>
      </div>
    </form>
  );
}

function AlarmRow({ alarm, moment, refused, onEdit }: { alarm: Alarm; moment: number; refused: RefusedEntry | undefined; onEdit: () => void }) {
  const { t } = useI18n();
  const next = alarmNext(alarm, moment);
  const expired = isExpired(alarm, moment);
  return (
    <li className={expired ? "alarms-row expired" : "alarms-row"}>
      <span className="alarms-time">{clockText(alarm.hour, alarm.minute)}</span>
      <span className="alarms-meta">
        <span className="alarms-label">{alarm.label === "" ? t("alarms.ringingNoLabel") : alarm.label}</span>
        <span className="alarms-sub">
          {repeatText(alarm.recurrence, t)}
          {alarm.date !== undefined && ` · ${alarm.date}`}
          {" · "}
          {expired ? t("alarms.expired") : next !== null ? leftText(next - moment, t) : t("alarms.never")}
        </span>
        {refused && (
          <span className="alarms-refused" role="alert" title={refused.error}>
            {t("alarms.health.refused")}
          </span>
        )}
      </span>
      <button type="button" className="icon-button" aria-label={t("alarms.edit")} title={t("alarms.edit")} onClick={onEdit}>
        <Pencil size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={t("alarms.remove")}
        title={t("alarms.remove")}
        onClick={() => void alarmsStore().mutate((current) => ({ ...current, alarms: current.alarms.filter((item) => item.id !== alarm.id) }))}
      >
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </li>
  );
}

function AlarmsList() {
  const { t } = useI18n();
  const { alarms } = alarmsStore().use();
  const moment = useMinute();
  const refused = refusedEntries(useHealth(), OWNER);
  const [form, setForm] = useState<{ draft: Draft; editing: Alarm | undefined } | null>(null);
  if (form) return <AlarmForm draft={form.draft} editing={form.editing} onDone={() => setForm(null)} />;
  const add = () => setForm({ draft: newDraft(now()), editing: undefined });
  if (alarms.length === 0)
    return (
      <EmptyState
        module="alarms"
        icon={BellRing}
        title={t("alarms.empty.title")}
        hint={t("alarms.empty.hint")}
        cta={{ label: t("alarms.add"), onClick: add }}
      />
    );
  return (
    <>
      <ul className="alarms-list">
        {byNextOccurrence(alarms, moment).map((alarm) => (
          <AlarmRow
            key={alarm.id}
            alarm={alarm}
            moment={moment}
            refused={alarmRefusal(alarm, refused)}
            onEdit={() => setForm({ draft: draftOf(alarm), editing: alarm })}
          />
        ))}
      </ul>
      <button type="button" className="button-primary" onClick={add}>
        {t("alarms.add")}
      </button>
    </>
  );
}

function recordTime(record: NoticeRecord): string {
  const at = new Date(record.due_ms ?? record.at_ms);
  return `${dateText(at.getTime())} ${clockText(at.getHours(), at.getMinutes())}`;
}

function HistoryTab() {
  const { t } = useI18n();
  const records = alarmRecords(notificationHistoryStore().use().records).sort((a, b) => b.at_ms - a.at_ms);
  if (records.length === 0) return <EmptyState module="alarms" title={t("alarms.history.empty")} />;
  return (
    <>
      <ul className="alarms-list">
        {records.map((record) => (
          <li key={record.key} className="alarms-row">
            <span className="alarms-time">{recordTime(record)}</span>
            <span className="alarms-label">{record.body === "" ? t("alarms.ringingNoLabel") : record.body}</span>
            {record.missed && <span className="alarms-badge">{t("alarms.history.missed")}</span>}
          </li>
        ))}
      </ul>
      <button type="button" className="button" onClick={() => void clearHistory()}>
        {t("alarms.history.clear")}
      </button>
    </>
  );
}

function SettingsTab() {
  const { t } = useI18n();
  const settings = alarmsConfigStore();
  const config = settings.use();
  return (
    <div className="alarms-settings">
      <label>
        <input type="checkbox" checked={!config.autoDismiss} onChange={(event) => void settings.set({ autoDismiss: !event.target.checked })} />
        {t("alarms.settings.waits")}
      </label>
      <label>
        {t("alarms.settings.followUp")}
        <select value={followUpMinutes(config)} onChange={(event) => void settings.set({ followUpMinutes: Number(event.target.value) })}>
          {FOLLOW_UP_CHOICES.map((minutes) => (
            <option key={minutes} value={minutes}>
              {t("alarms.form.preMinutes", { n: minutes })}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

export default function AlarmsPanel() {
  const { t, tn } = useI18n();
  const [tab, setTab] = useState("alarms");
  const health = useHealth();
  const rings = useRinging();
  const missed = missedRecords(notificationHistoryStore().use().records);
  return (
    <div className="alarms">
      {!health.ok && (
        <div className="alarms-health" role="alert" title={health.error}>
          <span>{t("alarms.health.failed")}</span>
          <button type="button" className="button" onClick={() => void retrySchedule()}>
            {t("alarms.health.retry")}
          </button>
        </div>
      )}
      {rings.length > 0 && (
        <section className="alarms-ringing" aria-label={t("alarms.ringing.title")}>
          {rings.map((entry) => (
            <div key={entry.id} className={entry.loud ? "alarms-ring loud" : "alarms-ring"}>
              <BellRing size={14} aria-hidden="true" />
              <span>{entry.label === "" ? t("alarms.ringingNoLabel") : entry.label}</span>
              <button type="button" className="button" onClick={() => void dismissRinging(entry.id)}>
                {t("alarms.ringing.dismiss")}
              </button>
            </div>
          ))}
        </section>
      )}
      {missed.length > 0 && (
        <div className="alarms-missed" role="note">
          <span>{tn("alarms.missed.count", missed.length)}</span>
          <button type="button" className="button" onClick={() => void acknowledgeMissed()}>
            {t("alarms.missed.ack")}
          </button>
        </div>
      )}
      <TabStrip
        tabs={[
          { id: "alarms", label: t("alarms.tabs.alarms") },
          { id: "history", label: t("alarms.tabs.history") },
          { id: "settings", label: t("alarms.tabs.settings") },
        ]}
        active={tab}
        onChange={setTab}
      />
      {tab === "alarms" && <AlarmsList />}
      {tab === "history" && <HistoryTab />}
      {tab === "settings" && <SettingsTab />}
    </div>
  );
}
