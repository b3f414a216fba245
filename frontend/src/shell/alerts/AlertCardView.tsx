import { AlarmClock } from "../../ui/lucide";
import { useEffect, useRef } from "react";
import { alertDismiss } from "../../commands/alerts";
import { useI18n } from "../../i18n";
import { AlertActions } from "./AlertActions";
import { log, report, useAlertMenu, useLiveAlerts } from "./hooks";
import { cardAlert, clockText, ENTER_GRACE_MS } from "./model";
import "./alerts.css";

// The centred card of the newest blocking alert.
export function AlertCardView({ label }: { label: string }) {
  const { t } = useI18n();
  const list = useLiveAlerts(label);
  const menu = useAlertMenu(list);
  const alert = cardAlert(list);
  const received = useRef(0);
  useEffect(() => {
    received.current = Date.now();
  }, [list]);
  useEffect(() => {
    if (!alert) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      if (Date.now() - received.current < ENTER_GRACE_MS) {
        log.info(`${alert.id}: Enter ignorado (gracia de ${ENTER_GRACE_MS}ms)`);
        return;
      }
      report("alert_dismiss(enter)", alertDismiss(alert.id, "enter"));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [alert]);
  if (!alert) return <main className="alert-page alert-card-page" data-alert-view="card" />;
  return (
    <main className="alert-page alert-card-page" data-alert-view="card">
      <section className="alert-card" role="alertdialog" aria-label={alert.body} data-alert-id={alert.id}>
        <header className="alert-card-head">
          <AlarmClock size={20} aria-hidden="true" />
          <span className="alert-time">{clockText(alert.at_ms)}</span>
        </header>
        <p className="alert-card-body">{alert.body}</p>
        {alert.note && <p className="alert-note">{alert.note}</p>}
        <footer className="alert-card-foot">
          <button type="button" className="alert-ok" onClick={() => report("alert_dismiss(ok)", alertDismiss(alert.id, "ok"))}>
            {t("alert.ok")}
          </button>
          <AlertActions alert={alert} open={menu.open} toggle={menu.toggle} style="card" />
        </footer>
      </section>
    </main>
  );
}
