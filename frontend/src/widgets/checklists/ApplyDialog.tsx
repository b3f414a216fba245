// The dialog that arms a checklist's reminders as alarms, and what it reports back.
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { errorText } from "../../log";
import { isPrivateSession } from "../../store";
import { Modal } from "../../ui/modal";
import { clockOf, insertList, planOf, type Checklist } from "./model";
import { applyReminders, type ApplyOutcome } from "./reminders";
import { alarmCalls, alarmsAvailability, bookStore, bookWriter, clockNow, type AlarmsAvailability } from "./store";

export function clockLabel(at: number): string {
  const date = new Date(at);
  return clockOf({ hour: date.getHours(), minute: date.getMinutes() });
}

export interface ApplyRequest {
  list: Checklist;
  // A list built from a template, created only when applied.
  pending: boolean;
}

export function ApplyDialog({ request, onClose }: { request: ApplyRequest; onClose: () => void }) {
  const { t } = useI18n();
  const [availability, setAvailability] = useState<AlarmsAvailability | "checking" | "failed">("checking");
  const [armed, setArmed] = useState(false);
  const [working, setWorking] = useState(false);
  const [result, setResult] = useState<ApplyOutcome[] | null>(null);
  const [crash, setCrash] = useState<string | null>(null);
  const privateSession = isPrivateSession();
  const plan = planOf(request.list, clockNow());
  const again = plan.appliedToday > 0;

  useEffect(() => {
    let live = true;
    alarmsAvailability().then(
      (answer) => live && setAvailability(answer),
      () => live && setAvailability("failed"),
    );
    return () => {
      live = false;
    };
  }, []);

  const apply = async () => {
    if (again && !armed) {
      setArmed(true);
      return;
    }
    setWorking(true);
    setCrash(null);
    try {
      if (request.pending) await bookStore().mutate((book) => insertList(book, request.list));
      const live =
        bookStore()
          .get()
          .lists.find((list) => list.id === request.list.id) ?? request.list;
      const rows = planOf(live, clockNow()).rows;
      const { outcomes } = await applyReminders(live, rows, alarmCalls, bookWriter, clockNow);
      setResult(outcomes);
    } catch (error) {
      setCrash(errorText(error));
    } finally {
      setWorking(false);
    }
  };

  const blocked = working || privateSession || availability !== "ok" || plan.rows.length === 0;
  const count = plan.rows.length;
  const ok = result?.filter((outcome) => outcome.ok).length ?? 0;
  return (
    <Modal title={t("checklists.apply.title", { name: request.list.name })} onClose={onClose} closeOnEscape sectionClassName="cl-apply">
      {result === null ? (
        <>
          <p>{count === 1 ? t("checklists.apply.lead.one") : t("checklists.apply.lead.many", { count })}</p>
          <ul className="cl-apply-rows">
            {plan.rows.map((row) => (
              <li key={row.lineId}>
                <span>{row.label}</span>{" "}
                <span className="cl-when">
                  {t(row.tomorrow ? "checklists.apply.tomorrow" : "checklists.apply.today")} {clockOf(row.link)}
                </span>
              </li>
            ))}
          </ul>
          <p className="cl-hint">{t("checklists.apply.whatItDoes")}</p>
          {request.pending && <p className="cl-hint">{t("checklists.apply.createList", { name: request.list.name, count: request.list.lines.length })}</p>}
          {privateSession && <p role="alert">{t("checklists.apply.privateSession")}</p>}
          {availability === "checking" && <p role="status">{t("checklists.apply.checking")}</p>}
          {availability === "failed" && <p role="alert">{t("checklists.apply.checkFailed")}</p>}
          {availability === "missing" && <p role="alert">{t("checklists.apply.alarmsMissing")}</p>}
          {availability === "off" && <p role="alert">{t("checklists.apply.alarmsOff")}</p>}
          {again && plan.lastAppliedAt !== null && <p role="alert">{t("checklists.apply.againToday", { time: clockLabel(plan.lastAppliedAt) })}</p>}
          {crash !== null && <p role="alert">{t("checklists.apply.crashed", { reason: crash })}</p>}
          <div className="cl-buttons">
            <button type="button" className="button" onClick={onClose}>
              {t("checklists.apply.cancel")}
            </button>
            <button type="button" className="button-primary" disabled={blocked} onClick={() => void apply()}>
              {working ? t("checklists.apply.working") : armed ? t("checklists.apply.confirmAgain") : t("checklists.apply.button")}
            </button>
          </div>
        </>
      ) : (
        <>
          <p role="status">{ok === 1 ? t("checklists.apply.okOne") : t("checklists.apply.okMany", { count: ok })}</p>
          {result
            .filter((outcome) => !outcome.ok)
            .map((outcome) => (
              <p key={outcome.lineId} role="alert">
                {t("checklists.apply.failed", { label: outcome.label, reason: outcome.error ?? "" })}
              </p>
            ))}
          <div className="cl-buttons">
            <button type="button" className="button-primary" onClick={onClose}>
              {t("checklists.apply.close")}
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}
