import { AlertTriangle, MapPin, Repeat, User } from "../../ui/lucide";
import { useMemo, useRef, useState } from "react";
import { openIcsInOsCalendar, type IcsFile } from "../../commands/files";
import { openLink } from "../../commands/shell";
import { useI18n } from "../../i18n";
import {
  classifyIcs,
  formatIcsMoment,
  googleCalendarUrl,
  ICS_ALARM_LEAD_MINUTES,
  icsDisplayEnd,
  icsEntryText,
  icsLocalDay,
  icsLocalTime,
  parseIcs,
  planIcsAlarm,
  type IcsEvent,
  type IcsWarning,
} from "../../lib/ics";
import { now } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { Modal } from "../../ui/modal";
import { callWidget, CallWidgetError } from "../../widgets/agent";
import { openIcsFromPicker } from "./intake";

// One calendar file's events, each sent to Google Calendar or to the
// calendar widget (with an alarm when asked).

const log = moduleLogger("ics");

const WARNING_KEYS: Record<IcsWarning, string> = {
  "tz-unknown": "ics.warn.tzUnknown",
  "assumed-end": "ics.warn.assumedEnd",
  "exceptions-dropped": "ics.warn.exceptions",
  truncated: "ics.warn.truncated",
  "recurrence-patch": "ics.warn.recurrencePatch",
};

// Keys in flight and done, page-wide: an event is added once per dialog.
export const icsSubmitGuard = {
  inFlight: new Set<string>(),
  done: new Set<string>(),
  begin(key: string): boolean {
    if (this.inFlight.has(key) || this.done.has(key)) return false;
    this.inFlight.add(key);
    return true;
  },
  finish(key: string, ok: boolean): void {
    this.inFlight.delete(key);
    if (ok) this.done.add(key);
  },
};

let dialogCounter = 0;

interface Sent {
  google?: true;
  local?: string;
  alarm?: { at: string; pre: number } | { error: string };
}

const offKind = (error: unknown) => error instanceof CallWidgetError && (error.kind === "not-installed" || error.kind === "disabled");
const isMacOS = () => typeof navigator !== "undefined" && /Mac OS X|Macintosh/.test(navigator.userAgent) && !/iPhone|iPad|Android/.test(navigator.userAgent);

export function IcsImportDialog({ file, onClose }: { file: IcsFile; onClose: () => void }) {
  const { t, tn, locale } = useI18n();
  const parse = useMemo(() => classifyIcs(parseIcs(file.text)), [file.text]);
  const number = useRef(0);
  if (number.current === 0) number.current = ++dialogCounter;
  const [sent, setSent] = useState<Record<number, Sent>>({});
  const [busy, setBusy] = useState<Record<number, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const [alarmOn, setAlarmOn] = useState(false);
  const [lead, setLead] = useState(10);
  const untitled = t("ics.untitled");
  const update = (index: number, patch: Sent) => setSent((current) => ({ ...current, [index]: { ...current[index], ...patch } }));

  const toGoogle = (event: IcsEvent, index: number) => {
    log.info(`«${event.summary}» → Google Calendar`);
    openLink(googleCalendarUrl(event, untitled)).catch((failure: unknown) => {
      // The page did not open: the row no longer says it did.
      setSent((current) => {
        const { google: _opened, ...rest } = current[index] ?? {};
        return { ...current, [index]: rest };
      });
      setError(errorText(failure));
    });
    update(index, { google: true });
  };

  const toLocal = async (event: IcsEvent, index: number) => {
    const key = `${number.current}#${index}`;
    if (!icsSubmitGuard.begin(key)) return;
    setBusy((current) => ({ ...current, [index]: true }));
    const day = icsLocalDay(event.start);
    const time = icsLocalTime(event.start);
    let ok = false;
    try {
      const input: Record<string, unknown> = { date: day, text: icsEntryText(event.summary, time, untitled) };
      if (event.uid !== null) input.uid = event.uid;
      await callWidget("calendar", "calendar_add", input);
      log.info(`«${event.summary}» → calendario local, ${day}`);
      update(index, { local: "ok" });
      ok = true;
    } catch (failure) {
      update(index, { local: offKind(failure) ? "off" : errorText(failure) });
    }
    if (ok && alarmOn) {
      const plan = planIcsAlarm({ day, time, summary: event.summary, preMinutes: lead, nowMs: now(), untitled });
      if (plan.kind === "no-time") update(index, { alarm: { error: t("ics.alarmNoTime") } });
      else if (plan.kind === "past") update(index, { alarm: { error: t("ics.alarmPast") } });
      else {
        try {
          const input: Record<string, unknown> = { date: plan.date, time: plan.time, label: plan.label };
          if (plan.preMinutes > 0) input.pre_alarm_minutes = plan.preMinutes;
          await callWidget("alarms", "alarms_add", input);
          log.info(`«${event.summary}» → alarma ${plan.date} ${plan.time} (aviso ${plan.preMinutes}m)`);
          update(index, { alarm: { at: plan.time, pre: plan.preMinutes } });
        } catch (failure) {
          update(index, { alarm: { error: offKind(failure) ? t("ics.alarmOff") : errorText(failure) } });
        }
      }
    }
    icsSubmitGuard.finish(key, ok);
    setBusy((current) => ({ ...current, [index]: false }));
  };

  const events = parse.kind === "empty" ? [] : parse.events;
  const anyTimed = events.some((event) => icsLocalTime(event.start) !== null);

  return (
    <Modal title={t("ics.title")} onClose={onClose} closeOnEscape cardClassName="ics-dialog">
      <p className="ics-file" title={file.path}>
        {t("ics.fromFile")}: <strong>{file.name}</strong>
      </p>
      {(parse.kind === "cancel" || parse.kind === "reply") && (
        <p className="ics-method" role="note">
          <AlertTriangle size={14} aria-hidden="true" /> {t(parse.kind === "cancel" ? "ics.methodCancel" : "ics.methodReply")}
        </p>
      )}
      {file.error !== undefined ? (
        <p className="ics-note is-error" role="alert">
          {file.error}
        </p>
      ) : parse.kind === "empty" ? (
        <p className="ics-empty">{t("ics.empty")}</p>
      ) : (
        <>
          <ul className="ics-events">
            {events.map((event, index) => {
              const row = sent[index] ?? {};
              const end = icsDisplayEnd(event.start, event.end);
              const alarm = row.alarm;
              return (
                <li className="ics-event" key={index}>
                  <p className="ics-summary">{event.summary || untitled}</p>
                  <p className="ics-when">
                    {formatIcsMoment(event.start, locale)}
                    {end !== null && ` → ${formatIcsMoment(end, locale)}`}
                  </p>
                  {event.location && (
                    <p className="ics-detail">
                      <MapPin size={12} aria-hidden="true" /> {event.location}
                    </p>
                  )}
                  {event.organizer && (
                    <p className="ics-detail">
                      <User size={12} aria-hidden="true" /> {event.organizer}
                    </p>
                  )}
                  {event.rrule && (
                    <p className="ics-detail">
                      <Repeat size={12} aria-hidden="true" /> {t("ics.repeats")}
                    </p>
                  )}
                  {event.warnings.map((warning) => (
                    <p className="ics-warning" key={warning}>
                      {t(WARNING_KEYS[warning])}
                    </p>
                  ))}
                  <div className="ics-buttons">
                    <button type="button" className="button-primary" onClick={() => toGoogle(event, index)}>
                      {t(row.google ? "ics.googleAgain" : "ics.toGoogle")}
                    </button>
                    <button
                      type="button"
                      className="button"
                      disabled={row.local === "ok"}
                      aria-busy={busy[index] === true}
                      onClick={() => void toLocal(event, index)}
                    >
                      {t(row.local === "ok" ? "ics.savedLocal" : "ics.toLocal")}
                    </button>
                  </div>
                  {row.local === "off" && <p className="ics-note">{t("ics.localOff")}</p>}
                  {row.local !== undefined && row.local !== "ok" && row.local !== "off" && <p className="ics-note is-error">{row.local}</p>}
                  {row.google && <p className="ics-note">{t("ics.googleOpened")}</p>}
                  {alarm && "at" in alarm && (
                    <p className="ics-note">
                      {alarm.pre > 0 ? t("ics.alarmSetPre", { time: alarm.at, min: alarm.pre }) : t("ics.alarmSet", { time: alarm.at })}
                    </p>
                  )}
                  {alarm && "error" in alarm && <p className="ics-note is-error">{alarm.error}</p>}
                </li>
              );
            })}
          </ul>
          {anyTimed && (
            <div className="ics-alarm">
              <label>
                <input type="checkbox" checked={alarmOn} onChange={(event) => setAlarmOn(event.target.checked)} /> {t("ics.alarmPre")}
              </label>
              <select aria-label={t("ics.alarmMinutes")} disabled={!alarmOn} value={lead} onChange={(event) => setLead(Number(event.target.value))}>
                {ICS_ALARM_LEAD_MINUTES.map((minutes) => (
                  <option key={minutes} value={minutes}>
                    {minutes}
                  </option>
                ))}
              </select>
              <span>{t("ics.alarmMinutesAfter")}</span>
            </div>
          )}
          {parse.dropped > 0 && <p className="ics-note">{tn("ics.tooMany", parse.dropped)}</p>}
        </>
      )}
      {error !== null && (
        <p className="ics-note is-error" role="alert">
          {error}
        </p>
      )}
      <div className="ics-footer">
        {isMacOS() && (
          <button type="button" className="button" onClick={() => openIcsInOsCalendar(file.path).catch((failure: unknown) => setError(errorText(failure)))}>
            {t("ics.toOsCalendar")}
          </button>
        )}
        <button type="button" className="button" onClick={() => void openIcsFromPicker(t)}>
          {t("ics.openAnother")}
        </button>
        <button type="button" className="button-primary" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Modal>
  );
}
