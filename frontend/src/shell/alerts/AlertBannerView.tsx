import { Bell, CheckSquare, Coffee, Download, Send, X } from "../../ui/lucide";
import { alertDismiss, type AlertItem } from "../../commands/alerts";
import { useI18n } from "../../i18n";
import { AlertActions } from "./AlertActions";
import { report, useAlertMenu, useLiveAlerts } from "./hooks";
import { BANNER_ROWS, bannerAlerts } from "./model";
import "./alerts.css";

function SourceIcon({ source }: { source: string }) {
  const Icon = { updater: Download, tasks: CheckSquare, sendto: Send, keepawake: Coffee }[source] ?? Bell;
  return <Icon size={20} aria-hidden="true" />;
}

// The stack of banners beside the tray icon; a clone (another monitor) shows only the sticky ones.
export function AlertBannerView({ label, monitor }: { label: string; monitor: number | null }) {
  const { t } = useI18n();
  const list = useLiveAlerts(label);
  const menu = useAlertMenu(list);
  const shown = bannerAlerts(list, monitor !== null);
  if (shown.length === 0) return <main className="alert-page alert-banner-page" data-alert-view="banner" />;
  const drawn = shown.slice(0, BANNER_ROWS);
  const rest = shown.length - drawn.length;
  const dismissAll = () => {
    for (const alert of shown) report("alert_dismiss(todas)", alertDismiss(alert.id, "todas"));
  };
  return (
    <main className="alert-page alert-banner-page" data-alert-view="banner">
      {drawn.map((alert) => (
        <BannerRow key={alert.id} alert={alert} menu={menu} dismissText={t("alert.dismiss")} />
      ))}
      {rest > 0 && (
        <div className="alert-more-line">
          <button type="button" className="alert-more" title={t("alert.dismissAll")} onClick={dismissAll}>
            {t("alert.more", { n: rest })}
          </button>
        </div>
      )}
    </main>
  );
}

function BannerRow({ alert, menu, dismissText }: { alert: AlertItem; menu: ReturnType<typeof useAlertMenu>; dismissText: string }) {
  const dismiss = () => report("alert_dismiss(click)", alertDismiss(alert.id, "click"));
  const draining = !alert.sticky && alert.auto_ms > 0;
  return (
    <section className={`alert-banner${alert.sticky ? " sticky" : ""}`} data-alert-id={alert.id}>
      <div className="alert-banner-main">
        <span className="alert-icon">
          <SourceIcon source={alert.source} />
        </span>
        <div className="alert-texts">
          <p className="alert-body">{alert.body}</p>
          {alert.note && <p className="alert-note">{alert.note}</p>}
        </div>
        {alert.sticky ? (
          <button type="button" className="alert-dismiss" onClick={dismiss}>
            {dismissText}
          </button>
        ) : (
          <button type="button" className="alert-dismiss-icon" title={dismissText} aria-label={dismissText} onClick={dismiss}>
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      <AlertActions alert={alert} open={menu.open} toggle={menu.toggle} style="banner" />
      {draining && <div className="alert-drain" style={{ animationDuration: `${alert.auto_ms}ms` }} />}
    </section>
  );
}
