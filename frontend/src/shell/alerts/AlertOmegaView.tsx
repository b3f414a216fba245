import { useEffect } from "react";
import { alertDismiss } from "../../commands/alerts";
import { useI18n } from "../../i18n";
import { AlertActions } from "./AlertActions";
import { report, useAlertMenu, useLiveAlerts, useTicker } from "./hooks";
import { clockText, holdRemaining, omegaAlert } from "./model";
import "./alerts.css";

// The notice over the whole monitor; its way out unlocks once the hold has run.
export function AlertOmegaView({ label }: { label: string }) {
  const { t } = useI18n();
  const list = useLiveAlerts(label);
  const menu = useAlertMenu(list);
  const alert = omegaAlert(list);
  const now = useTicker(alert !== null, 250);
  const remaining = alert ? holdRemaining(alert, now) : 0;
  const armed = remaining === 0;
  useEffect(() => {
    if (!alert || !armed) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      report("alert_dismiss(enter)", alertDismiss(alert.id, "enter"));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [alert, armed]);
  if (!alert) return <main className="alert-page alert-omega-page" data-alert-view="omega" />;
  return (
    <main className="alert-page alert-omega-page" data-alert-view="omega" data-alert-id={alert.id}>
      <p className="omega-directive">{t("alert.omega.directive")}</p>
      <svg className="omega-sign" viewBox="0 0 100 100" aria-hidden="true">
        <path d="M20 85 H38 V74 A30 30 0 1 1 62 74 V85 H80" />
      </svg>
      <p className="omega-body">{alert.body}</p>
      <p className="omega-when">
        {clockText(alert.at_ms)}
        {alert.note && <span className="omega-note"> · {alert.note}</span>}
      </p>
      <p className="omega-explain">{armed ? t("alert.omega.armed") : t("alert.omega.holding", { n: remaining })}</p>
      <AlertActions alert={alert} open={menu.open} toggle={menu.toggle} style="card" />
      <button type="button" className="alert-ok omega-ok" disabled={!armed} onClick={() => armed && report("alert_dismiss(ok)", alertDismiss(alert.id, "ok"))}>
        {t("alert.ok")}
        {!armed && ` · ${remaining}`}
      </button>
    </main>
  );
}
